#include "winui/main_window.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "ui/messages.h"
#include "ui/window_texts.h"
#include "winui/look.h"
#include "winui/password_dialog.h"
#include "winui/wide_text.h"
#include "winui/window_class.h"

namespace pamiro::winui {
namespace {

constexpr wchar_t kClassName[] = L"PamiroRepairMainWindow";
constexpr DWORD kStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;  // fixed, system menu only
constexpr DWORD kExStyle = 0;
// Posted by CloseMainWindow: the window closes once the running work is over.
constexpr UINT kCloseMessage = WM_APP + 1;

constexpr int kClientWidth = 264;
constexpr int kClientHeight = 244;
constexpr int kGaugeHeight = 2;

struct ButtonPlace {
  int id;
  const char* caption;
  int top;
};
constexpr ButtonPlace kButtons[] = {
    {kSpeedButton4Id, kResetIndexesCaption, 100},
    {kSpeedButton1Id, kRepairCaption, 132},
    {kSpeedButton2Id, kRestoreCaption, 164},
    {kSpeedButton3Id, kCloseCaption, 204},
};
constexpr int kButtonLeft = 68, kButtonWidth = 121, kButtonHeight = 25;

void RegisterMainClass(WNDPROC proc) {
  RegisterWindowClass(kClassName, proc, [](WNDCLASSEXW& wc) {
    wc.hIcon = LoadToolIcon(GetSystemMetrics(SM_CXICON));
    wc.hIconSm = LoadToolIcon(GetSystemMetrics(SM_CXSMICON));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  });
}

HWND MakeChild(HWND parent, const wchar_t* cls, const std::wstring& text,
               DWORD style, int id) {
  return CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0,
                         0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

// "ZIP 파일|*.zip" as the open dialog's filter: "ZIP 파일 (*.zip)", NUL,
// "*.zip", NUL, NUL.
std::wstring DialogFilter(const std::string& filter) {
  const std::wstring f = Widen(filter);
  const size_t bar = f.find(L'|');
  const std::wstring description =
      bar == std::wstring::npos ? f : f.substr(0, bar);
  const std::wstring pattern =
      bar == std::wstring::npos ? f : f.substr(bar + 1);
  std::wstring out = description + L" (" + pattern + L")";
  out.push_back(L'\0');
  out += pattern;
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

}  // namespace

MainWindow::MainWindow(bool quit_on_destroy)
    : quit_on_destroy_(quit_on_destroy) {
  RegisterMainClass(&MainWindow::WndProc);
  CreateWindowExW(kExStyle, kClassName, Widen(kMainWindowCaption).c_str(),
                  kStyle, CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth,
                  kClientHeight, nullptr, nullptr, GetModuleHandleW(nullptr),
                  this);
  if (!hwnd_) return;
  big_icon_ = LoadToolIcon(GetSystemMetrics(SM_CXICON));
  small_icon_ = LoadToolIcon(GetSystemMetrics(SM_CXSMICON));
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(big_icon_));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(small_icon_));
  CreateControls();
  Layout(WindowDpi(hwnd_));
  CentreOnScreen(hwnd_);
}

MainWindow::~MainWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
  if (font_) DeleteObject(font_);
}

void MainWindow::CreateControls() {
  label1_ = MakeChild(hwnd_, L"STATIC", Widen(kMainLabel1Text),
                      SS_LEFT | SS_NOPREFIX, kLabel1Id);
  label2_ = MakeChild(hwnd_, L"STATIC", Widen(kMainLabel2Text),
                      SS_LEFT | SS_NOPREFIX, kLabel2Id);
  for (const ButtonPlace& b : kButtons) {
    HWND h = MakeChild(hwnd_, L"BUTTON", Widen(b.caption), BS_PUSHBUTTON, b.id);
    switch (b.id) {
      case kSpeedButton4Id:
        speed_button4_ = h;
        break;
      case kSpeedButton1Id:
        speed_button1_ = h;
        break;
      case kSpeedButton2Id:
        speed_button2_ = h;
        break;
      default:
        speed_button3_ = h;
        break;
    }
  }
  gauge1_ = std::make_unique<GaugeControl>(hwnd_);
  gauge1_->set_on_change([this] { pump_.Step(); });
}

// Every position is the tool's pixel position at 96 DPI, scaled to the
// window's DPI. The labels size themselves to their text, as labels of the
// platform do: never smaller than their place, and larger where the system's
// font needs it, with the second label moved down below the first.
void MainWindow::Layout(UINT dpi) {
  HFONT old_font = font_;
  font_ = CreateWindowFont(dpi);
  ApplyFont(hwnd_, font_);
  if (old_font) DeleteObject(old_font);

  auto s = [dpi](int v) { return Scale(v, dpi); };
  const RECT frame = WindowRectForClient(s(kClientWidth), s(kClientHeight),
                                         kStyle, kExStyle, dpi);
  SetWindowPos(hwnd_, nullptr, 0, 0, frame.right, frame.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client;
  GetClientRect(hwnd_, &client);

  const SIZE text1 = MeasureText(hwnd_, font_, Widen(kMainLabel1Text));
  const int h1 = std::max<int>(s(36), text1.cy);
  MoveWindow(label1_, s(28), s(8), std::max<int>(s(216), text1.cx), h1, TRUE);
  const SIZE text2 = MeasureText(hwnd_, font_, Widen(kMainLabel2Text));
  const int top2 = std::max(s(52), s(8) + h1 + s(8));
  MoveWindow(label2_, s(28), top2, std::max<int>(s(204), text2.cx),
             std::max<int>(s(24), text2.cy), TRUE);
  for (const ButtonPlace& b : kButtons)
    MoveWindow(GetDlgItem(hwnd_, b.id), s(kButtonLeft), s(b.top),
               s(kButtonWidth), s(kButtonHeight), TRUE);
  MoveWindow(gauge1_->hwnd(), 0, client.bottom - s(kGaugeHeight), client.right,
             s(kGaugeHeight), TRUE);
}

void MainWindow::Show(int show_command) {
  ShowWindow(hwnd_, show_command);
  UpdateWindow(hwnd_);
  if (shown_) return;
  shown_ = true;
  if (handlers_.form_show) handlers_.form_show();
}

HWND MainWindow::BoxOwner() const {
  return hwnd_ && IsWindowVisible(hwnd_) ? hwnd_ : nullptr;
}

void MainWindow::ShowMessage(const std::string& text) {
  MessageBoxW(BoxOwner(), MessageBoxText(text).c_str(),
              Widen(kApplicationTitle).c_str(), MB_OK);
  PumpWithoutInput();  // what the box covered is painted again now
}

void MainWindow::ShowErrorBox(const std::string& text) {
  MessageBoxW(BoxOwner(), MessageBoxText(text).c_str(),
              Widen(kApplicationTitle).c_str(), MB_OK | MB_ICONSTOP);
  PumpWithoutInput();
}

void MainWindow::SetCursor(Cursor cursor) {
  if (cursor == Cursor::kHourGlass && !hourglass_) {
    cursor_before_hourglass_ = ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    hourglass_ = true;
  } else if (cursor == Cursor::kDefault && hourglass_) {
    hourglass_ = false;
    ::SetCursor(cursor_before_hourglass_ ? cursor_before_hourglass_
                                         : LoadCursorW(nullptr, IDC_ARROW));
    cursor_before_hourglass_ = nullptr;
  }
}

std::optional<std::string> MainWindow::ChooseFile(
    const OpenFileRequest& request) {
  const std::wstring title = Widen(request.title);
  const std::wstring filter = DialogFilter(request.filter);
  const std::wstring initial_dir = NativePath(request.initial_dir);
  std::vector<wchar_t> file(32768, L'\0');

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = BoxOwner();
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = DWORD(file.size());
  ofn.lpstrInitialDir = initial_dir.empty() ? nullptr : initial_dir.c_str();
  ofn.lpstrTitle = title.c_str();
  // The dialog must not move the process's current directory: the unzip
  // library is looked for through the ordinary search, which includes it.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
              (request.file_must_exist ? OFN_FILEMUSTEXIST : 0);
  const bool chosen = GetOpenFileNameW(&ofn) != FALSE;
  PumpWithoutInput();
  if (!chosen) return std::nullopt;
  return Narrow(file.data());
}

HWND MainWindow::SpeedButton(Button button) const {
  HWND const buttons[] = {speed_button1_, speed_button2_, speed_button3_,
                          speed_button4_};
  return buttons[SpeedButtonNumber(button) - 1];
}

void MainWindow::SetButtonEnabled(Button button, bool enabled) {
  HWND b = SpeedButton(button);
  EnableWindow(b, enabled);
  if (IsWindowVisible(b))
    UpdateWindow(b);  // no message loop runs during the work
}

bool MainWindow::IsButtonEnabled(Button button) const {
  return IsWindowEnabled(SpeedButton(button)) != FALSE;
}

void MainWindow::CloseMainWindow() {
  close_pending_ = true;
  if (hwnd_) PostMessageW(hwnd_, kCloseMessage, 0, 0);
}

PasswordDialogOutcome MainWindow::RunPasswordDialog(
    const std::function<bool(const std::string&)>& test) {
  PasswordDialogOutcome outcome = Tfmcrypt2::Run(hwnd_, test);
  PumpWithoutInput();
  return outcome;
}

void MainWindow::RunWork(const std::function<void()>& work) {
  if (busy_ || !work) return;
  busy_ = true;
  try {
    work();
  } catch (const std::exception& e) {
    ShowErrorBox(ErrorBoxText(e.what()));
  } catch (...) {
    ShowErrorBox(ErrorBoxText("Unknown error"));
  }
  busy_ = false;
  DropWaitingInput();
  if (close_pending_ && hwnd_) DestroyWindow(hwnd_);
}

LRESULT MainWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) {
        const std::function<void()>* work = nullptr;
        switch (LOWORD(wp)) {
          case kSpeedButton1Id:
            work = &handlers_.speed_button1_click;
            break;
          case kSpeedButton2Id:
            work = &handlers_.speed_button2_click;
            break;
          case kSpeedButton3Id:
            work = &handlers_.speed_button3_click;
            break;
          case kSpeedButton4Id:
            work = &handlers_.speed_button4_click;
            break;
        }
        if (work) {
          // Speed buttons keep no focus.
          if (GetFocus() == reinterpret_cast<HWND>(lp)) SetFocus(hwnd_);
          RunWork(*work);
          return 0;
        }
      }
      break;
    case kCloseMessage:
      if (close_pending_ && !busy_) DestroyWindow(hwnd_);
      return 0;
    case WM_SYSCOMMAND:
      if (busy_ && (wp & 0xFFF0) == SC_CLOSE) return 0;
      break;
    case WM_CLOSE:
      if (busy_) return 0;  // never in the middle of work
      DestroyWindow(hwnd_);
      return 0;
    case WM_QUERYENDSESSION:
      return busy_ ? FALSE : TRUE;
    case WM_SETCURSOR:
      if (hourglass_ && LOWORD(lp) == HTCLIENT) {
        ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      Layout(HIWORD(wp));
      return 0;
    }
    case WM_DESTROY:
      if (quit_on_destroy_) PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

LRESULT CALLBACK MainWindow::WndProc(HWND hwnd, UINT msg, WPARAM wp,
                                     LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(
        reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self =
      reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  return self->Handle(msg, wp, lp);
}

}  // namespace pamiro::winui
