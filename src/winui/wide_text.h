// Texts at the Win32 boundary: the core speaks UTF-8, the window API UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "winui/win32.h"

namespace pamiro::winui {

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// A core message (lines broken by "\r" alone, or by "\r\n") as the message box
// shows it: every line break becomes "\r\n".
std::wstring MessageBoxText(std::string_view utf8);

// A path from the core, with the separators the file dialogs expect.
std::wstring NativePath(std::string_view utf8);

// The text of a window or control.
std::wstring WindowText(HWND hwnd);

}  // namespace pamiro::winui
