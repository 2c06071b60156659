// UTF-16, the text of the Windows API, and UTF-8, the text of the rest of the
// tool: the one conversion between them, for the platform layer and the
// Win32 window alike. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace pamiro::platform {

// UTF-16 form of a UTF-8 text; a malformed sequence becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-8 form of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace pamiro::platform
