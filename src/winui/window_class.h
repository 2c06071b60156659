// The window classes of this program's own windows (the main window, the
// gauge): each registered once per process, for the module that made the
// program, with the arrow cursor.
#pragma once

#include "winui/win32.h"

namespace pamiro::winui {

// Registers the window class `name` with `proc`, this module and the arrow
// cursor, unless a class of that name is registered already, which is left as
// it is. `finish`, when given, adds what the class has beyond that (icons, a
// background) just before it is registered.
void RegisterWindowClass(const wchar_t* name, WNDPROC proc,
                         void (*finish)(WNDCLASSEXW& wc) = nullptr);

}  // namespace pamiro::winui
