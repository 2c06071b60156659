#include "winui/modal_script.h"

#include <gtest/gtest.h>

#include "winui/wide_text.h"

namespace pamiro::winui::testing {
namespace {

// A timer callback gets no user pointer, so Tick reaches the script through this; the script
// constructed last receives the ticks.
ModalScript* g_current = nullptr;

bool IsDialogClass(HWND hwnd) {
  wchar_t cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  return std::wstring(cls) == L"#32770";
}

struct Search {
  std::function<bool(HWND)> match;
  HWND found = nullptr;
};

// Named, not a lambda: 32-bit Windows calls it as __stdcall.
BOOL CALLBACK MatchThreadWindow(HWND hwnd, LPARAM p) {
  auto* search = reinterpret_cast<Search*>(p);
  if (IsWindowVisible(hwnd) && search->match(hwnd)) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND FindThreadWindow(std::function<bool(HWND)> match) {
  Search s{std::move(match)};
  EnumThreadWindows(GetCurrentThreadId(), MatchThreadWindow,
                    reinterpret_cast<LPARAM>(&s));
  return s.found;
}

BoxSeen ReadBox(HWND box) {
  BoxSeen seen;
  seen.title = WindowText(box);
  // Control 0xFFFF holds the message text; FindMessageBox tells message boxes from other dialogs
  // by the same id.
  seen.text = WindowText(GetDlgItem(box, 0xFFFF));
  seen.owner = GetWindow(box, GW_OWNER);
  seen.owner_enabled = seen.owner && IsWindowEnabled(seen.owner);
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[16] = {};
    GetClassNameW(c, cls, 16);
    const LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
    if (std::wstring(cls) == L"Button" && IsWindowVisible(c)) {
      ++seen.button_count;
      seen.button = WindowText(c);
    } else if (std::wstring(cls) == L"Static" &&
               (style & SS_TYPEMASK) == SS_ICON && IsWindowVisible(c)) {
      seen.icon = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0));
    }
  }
  return seen;
}

}  // namespace

HWND FindDialog(const std::wstring& title) {
  return FindThreadWindow(
      [&title](HWND h) { return IsDialogClass(h) && WindowText(h) == title; });
}

HWND FindMessageBox() {
  return FindThreadWindow([](HWND h) {
    return IsDialogClass(h) && GetDlgItem(h, 0xFFFF) != nullptr;
  });
}

HWND FileNameBox(HWND dialog) {
  for (int id : {0x047c /* cmb13 */, 0x0480 /* edt1 */}) {
    HWND h = GetDlgItem(dialog, id);
    if (h && IsWindowVisible(h)) return h;
  }
  return nullptr;
}

ModalScript::ModalScript(std::vector<Step> steps, std::function<bool()> ready)
    : steps_(std::move(steps)), ready_(std::move(ready)) {
  g_current = this;
  deadline_ = GetTickCount64() + 30000;
  // With no window the id passed in is ignored, so the returned one must be kept for KillTimer.
  timer_ = SetTimer(nullptr, 0, 10, &ModalScript::Tick);
}

ModalScript::~ModalScript() {
  KillTimer(nullptr, timer_);
  if (g_current == this) g_current = nullptr;
}

void CALLBACK ModalScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_current) g_current->OnTick();
}

void ModalScript::OnTick() {
  if (deadline_ && GetTickCount64() > deadline_) {
    // Zero switches the deadline check off, so the failure is reported once.
    deadline_ = 0;
    ADD_FAILURE() << "a modal window was still open after 30 seconds";
    while (HWND d = FindThreadWindow([](HWND h) { return IsDialogClass(h); })) {
      EndDialog(d, IDCANCEL);
      // The search skips hidden windows, so hiding each ended dialog lets the loop move on and
      // finish.
      ShowWindow(d, SW_HIDE);
    }
    return;
  }
  if (HWND box = FindMessageBox()) {
    // OK is only posted, so the box can still be up on the next tick; the handle check avoids
    // recording it twice.
    if (box == answered_) return;  // closing
    boxes_.push_back(ReadBox(box));
    answered_ = box;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    return;
  }
  answered_ = nullptr;
  if (in_step_ || next_ >= steps_.size()) return;
  if (next_ == 0 && ready_ && !ready_()) return;
  // A step may pump messages and re-enter OnTick; the flag holds back later steps, while boxes the
  // step raises are still answered above.
  in_step_ = true;
  Step step = steps_[next_++];
  step();
  in_step_ = false;
}

void PostText(HWND control, const std::wstring& text) {
  for (wchar_t c : text) PostMessageW(control, WM_CHAR, c, 1);
}

void PostKey(UINT virtual_key) {
  HWND focus = GetFocus();
  const LPARAM scan = LPARAM(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC))
                      << 16;
  PostMessageW(focus, WM_KEYDOWN, virtual_key, scan | 1);
  // Bits 30 and 31 mark a release: Enter, scan code 0x1C, gives 0x1C0001 down and 0xC01C0001 up.
  PostMessageW(focus, WM_KEYUP, virtual_key, scan | 1 | (LPARAM(3) << 30));
}

void DrainMessages() {
  MSG msg;
  // The cap ends the loop even if handlers keep posting new messages.
  for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
       ++i) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace pamiro::winui::testing
