// A stand-in for the unzip library that runs each request as the real one
// does, but on a file system whose destination folder refuses every change
// (support/read_only_folder.h): the restore meets a data folder it may not
// write on every system and under every user, the super-user included.
#include <string>

#include "platform/path.h"
#include "support/read_only_folder.h"
#include "zip/unzdll/request_runner.h"
#include "zip/unzdll/unz_export.h"
#include "zip/unzdll/unz_request.h"

extern "C" {

UNZ_EXPORT int32_t UnzDllExec(const UnzRequest* request) {
  std::string folder = request && request->dest_dir ? request->dest_dir : "";
  while (folder.size() > 1 && pamiro::platform::IsPathSeparator(folder.back()))
    folder.pop_back();
  pamiro::testing::ReadOnlyFolder refusing(folder);
  return pamiro::zip::RunUnzRequest(request, refusing);
}

UNZ_EXPORT uint32_t GetUnzDllVersion(void) { return UNZ_DLL_VERSION; }

}  // extern "C"
