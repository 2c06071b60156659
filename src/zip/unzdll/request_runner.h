// What UnzDllExec does with a request, apart from its guard against
// exceptions: here so that the unzip library's entry points and the test
// libraries built like it run the same steps.
#pragma once

#include <cstdint>

#include "platform/file_system.h"
#include "zip/unzdll/unz_request.h"

namespace pamiro::zip {

// Checks `request` and extracts (or, with UNZ_OPT_TEST, reads and verifies)
// each item it names, every file reached through `fs`. Returns the number of
// files extracted, or -1 for a malformed request; each item's outcome goes
// to request.on_message. May throw; the C entry point catches.
int32_t RunUnzRequest(const UnzRequest& request, platform::FileSystem& fs);

}  // namespace pamiro::zip
