// The private X server of the real-window tests (x_server_main.cpp).
#pragma once

#include <string>

namespace pamiro::qtui {

// The display the Qt application runs on, e.g. ":3"; empty when no X server
// could be started (the application then runs offscreen).
const std::string& XServerDisplay();

}  // namespace pamiro::qtui
