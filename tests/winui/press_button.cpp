// Works the running tool's windows from another process, as a user does:
//   press_button <control id>   posts BM_CLICK to that button of the main
//                               window (the top-level window whose title
//                               begins with "PamiroV2 - ");
//   press_button choose <name>  types <name> into the file-name box of the
//                               open dialog "백업 파일 재생" and presses its
//                               open button;
//   press_button password <hex> types a password into the dialog "암호화된
//                               파일" as the input method delivers committed
//                               characters, then presses Enter. The text is
//                               given as UTF-16 code units, four hex digits
//                               each, so that no code page stands between.
//   press_button boxhas <hex>   tests that the tool's message box (caption
//                               "PamiroV2 치료") shows a text holding the
//                               given one (hex as above); the box stays.
// Exits 0 when done, 1 when the window or control is not there (or the box's
// text does not hold the one given).
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <initializer_list>
#include <string>

namespace {

struct Search {
  const wchar_t* title;
  size_t length;  // how much of the title must match
  HWND found = nullptr;
};

BOOL CALLBACK TakeWindow(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t title[128] = {};
  GetWindowTextW(hwnd, title, 128);
  if (IsWindowVisible(hwnd) &&
      std::wcsncmp(title, search->title, search->length) == 0) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND TopLevel(const wchar_t* title, bool whole_title) {
  Search search{title,
                whole_title ? std::wcslen(title) + 1 : std::wcslen(title)};
  EnumWindows(&TakeWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int Press(int id) {
  HWND main_window = TopLevel(L"PamiroV2 - ", false);
  HWND button = main_window ? GetDlgItem(main_window, id) : nullptr;
  if (!button) return 1;
  return PostMessageW(button, BM_CLICK, 0, 0) ? 0 : 1;
}

int Choose(const wchar_t* name) {
  HWND dialog = TopLevel(L"백업 파일 재생", true);
  if (!dialog) return 1;
  // The name box: an edit inside the name combo box, or on its own.
  for (int id : {0x047c /* cmb13 */, 0x0480 /* edt1 */}) {
    HWND box = GetDlgItem(dialog, id);
    if (!box || !IsWindowVisible(box)) continue;
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
    return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)))
               ? 0
               : 1;
  }
  return 1;
}

int TypePassword(const wchar_t* hex) {
  HWND dialog = TopLevel(L"암호화된 파일", true);
  HWND edit = dialog ? GetDlgItem(dialog, 201 /* Edit1 */) : nullptr;
  if (!edit) return 1;
  for (size_t i = 0; hex[i] && hex[i + 1] && hex[i + 2] && hex[i + 3]; i += 4) {
    const wchar_t unit[5] = {hex[i], hex[i + 1], hex[i + 2], hex[i + 3], 0};
    PostMessageW(edit, WM_CHAR, WPARAM(std::wcstoul(unit, nullptr, 16)), 1);
  }
  const LPARAM scan = LPARAM(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC)) << 16;
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, scan | 1);
  PostMessageW(edit, WM_KEYUP, VK_RETURN, scan | 1 | (LPARAM(3) << 30));
  return 0;
}

std::wstring FromHex(const wchar_t* hex) {
  std::wstring text;
  for (size_t i = 0; hex[i] && hex[i + 1] && hex[i + 2] && hex[i + 3]; i += 4) {
    const wchar_t unit[5] = {hex[i], hex[i + 1], hex[i + 2], hex[i + 3], 0};
    text += wchar_t(std::wcstoul(unit, nullptr, 16));
  }
  return text;
}

int BoxHas(const wchar_t* hex) {
  HWND box = TopLevel(L"PamiroV2 치료", true);
  HWND label =
      box ? GetDlgItem(box, 0xFFFF /* the message's static */) : nullptr;
  if (!label) return 1;
  wchar_t text[2048] = {};
  GetWindowTextW(label, text, 2048);
  return std::wstring(text).find(FromHex(hex)) == std::wstring::npos ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2) return Press(int(std::wcstol(argv[1], nullptr, 10)));
  if (argc == 3 && std::wcscmp(argv[1], L"choose") == 0) return Choose(argv[2]);
  if (argc == 3 && std::wcscmp(argv[1], L"password") == 0)
    return TypePassword(argv[2]);
  if (argc == 3 && std::wcscmp(argv[1], L"boxhas") == 0) return BoxHas(argv[2]);
  return 2;
}
