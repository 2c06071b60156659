// Texts of the tool that more than one subsystem shows, and the error box rule.
#pragma once

#include <string>

namespace pamiro {

// The application title: the caption of every message box.
inline constexpr const char* kApplicationTitle = "PamiroV2 치료";

// The text of the default error box for an error message: a full stop is added
// when the message's last character comes after '.' in code order.
std::string ErrorBoxText(const std::string& message);

}  // namespace pamiro
