// UTF-16, the text of the Windows API, and the tool's texts: UTF-8 inside the
// tool, code page 949 in the tables. The one conversion between them, for the
// code page conversion, the platform layer and the Win32 window alike.
// Windows only.
#pragma once

#include <string>
#include <string_view>

namespace pamiro {

// UTF-16 form of a UTF-8 text; a malformed sequence becomes U+FFFD.
std::wstring Widen(std::string_view utf8);

// UTF-16 form of `text` in the Windows code page `code_page` (CP_UTF8
// included), written into *out, so that a secret's conversion stays in a
// buffer the caller wipes. False, with *out unspecified, when a byte sequence
// does not decode.
bool WidenExactly(unsigned code_page, std::string_view text, std::wstring* out);

// UTF-8 form of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace pamiro
