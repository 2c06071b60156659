// What UnzDllExec does with a request: here so that the unzip library's entry
// points and the test libraries built like it run the same steps.
#pragma once

#include <cstdint>

#include "platform/file_system.h"
#include "zip/unzdll/unz_request.h"

namespace pamiro::zip {

// Checks `request` and extracts (or, with UNZ_OPT_TEST, reads and verifies)
// each item it names, every file reached through `fs`. Returns the number of
// files extracted, or -1 for a missing or malformed request or a failure
// thrown inside, which goes to request->on_message as UNZ_ERR_DATA with its
// text; each item's outcome goes there too. Throws nothing.
int32_t RunUnzRequest(const UnzRequest* request, platform::FileSystem& fs);

}  // namespace pamiro::zip
