// The one boundary between the user interface's text (UTF-8) and the tables'
// text (code page 949 bytes). Nothing else converts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/secret_wipe.h"

namespace pamiro {

// The cp949 bytes of a UTF-8 text; nullopt when the text is not valid UTF-8 or
// holds a character that cp949 cannot write.
std::optional<std::string> Utf8ToCp949(std::string_view utf8);

// The UTF-8 text of cp949 bytes; nullopt when the bytes do not decode.
std::optional<std::string> Cp949ToUtf8(std::string_view cp949);

}  // namespace pamiro
