// The Windows API as the platform layer uses it, and the conversions at its
// boundary: paths and texts are UTF-8 inside the tool and UTF-16 for Windows.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// FileSystem::CreateDirectory is ours, not the API's A/W macro.
#undef CreateDirectory

#include <string>

#include "platform/utf16.h"

namespace pamiro::platform {

// The system's message for an error code, without its line break.
std::string SystemMessage(DWORD error);

}  // namespace pamiro::platform
