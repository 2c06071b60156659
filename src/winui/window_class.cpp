// The registration of this program's window classes: the system is asked
// first whether the class exists, so a second window of a kind reuses it.
#include "winui/window_class.h"

namespace pamiro::winui {

void RegisterWindowClass(const wchar_t* name, WNDPROC proc,
                         void (*finish)(WNDCLASSEXW& wc)) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &wc)) return;
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  if (finish) finish(wc);
  RegisterClassExW(&wc);
}

}  // namespace pamiro::winui
