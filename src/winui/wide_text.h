// Texts at the Win32 boundary: the core speaks UTF-8, the window API UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "platform/utf16.h"
#include "winui/win32.h"

namespace pamiro::winui {

using platform::Narrow;
using platform::Widen;

// A core message (lines broken by "\r" alone, or by "\r\n") as the message box
// shows it: every line break becomes "\r\n".
std::wstring MessageBoxText(std::string_view utf8);

// A path from the core, with the separators the file dialogs expect.
std::wstring NativePath(std::string_view utf8);

// The text of a window or control.
std::wstring WindowText(HWND hwnd);

}  // namespace pamiro::winui
