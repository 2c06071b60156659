// The two entry points of the unzip library. UnzDllExec runs the request
// (request_runner.h) on the system's file system. Nothing may escape into the
// caller as an exception, so everything below the C boundary is guarded.
#include <exception>

#include "platform/file_system.h"
#include "zip/unzdll/request_runner.h"
#include "zip/unzdll/unz_request.h"

// On Windows the .def file names the exports; elsewhere they are the only
// symbols the library shows.
#ifdef _WIN32
#define UNZ_EXPORT
#else
#define UNZ_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

UNZ_EXPORT int32_t UnzDllExec(const UnzRequest* request) {
  if (!request) return -1;
  try {
    return pamiro::zip::RunUnzRequest(*request,
                                      pamiro::platform::FileSystem::Default());
  } catch (const std::exception& e) {
    if (request->on_message)
      request->on_message(request->context, UNZ_ERR_DATA, "", e.what());
  } catch (...) {
    if (request->on_message)
      request->on_message(request->context, UNZ_ERR_DATA, "", "failure");
  }
  return -1;
}

UNZ_EXPORT uint32_t GetUnzDllVersion(void) { return UNZ_DLL_VERSION; }

}  // extern "C"
