// The data folder's places on POSIX: there is no redirection of writes, and
// the temporary folder is compared as written.
#include "platform/data_folder_places.h"
#include "platform/file_system.h"

namespace pamiro::platform {

bool InTemporaryDirectory(const std::string& dir) {
  return IsInsideDirectory(dir, TemporaryDirectory());
}

std::string VirtualStoreLedger(const std::string& /*data_dir*/) { return ""; }

}  // namespace pamiro::platform
