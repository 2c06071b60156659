// The two entry points of the unzip library: UnzDllExec runs the request
// (request_runner.h) on the system's file system.
#include "platform/file_system.h"
#include "zip/unzdll/request_runner.h"
#include "zip/unzdll/unz_export.h"
#include "zip/unzdll/unz_request.h"

extern "C" {

UNZ_EXPORT int32_t UnzDllExec(const UnzRequest* request) {
  return pamiro::zip::RunUnzRequest(request,
                                    pamiro::platform::FileSystem::Default());
}

// The component calls this before it sends a request; UnzLibrary::usable() compares the major
// part, here 101 / 100 = 1, with its own.
UNZ_EXPORT uint32_t GetUnzDllVersion(void) { return UNZ_DLL_VERSION; }

}  // extern "C"
