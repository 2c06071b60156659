// UTF-16, the text of the Windows API, and UTF-8, the text of the rest of the
// tool, under the names the platform layer and the Win32 window use. The
// conversion itself lives in common/utf16.h, below the code page conversion
// that needs it too. Windows only.
#pragma once

#include "common/utf16.h"

namespace pamiro::platform {

using ::pamiro::Narrow;
using ::pamiro::Widen;

}  // namespace pamiro::platform
