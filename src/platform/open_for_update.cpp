#include "platform/open_for_update.h"

namespace pamiro::platform {

Result<std::unique_ptr<File>> OpenForUpdateOrRead(FileSystem& fs,
                                                  const std::string& path,
                                                  bool* read_only) {
  auto file = fs.Open(path, *read_only ? Access::kRead : Access::kReadWrite,
                      Share::kDenyNone);
  if (!*read_only && !file.ok() && !file.status().IsNotFound()) {
    file = fs.Open(path, Access::kRead, Share::kDenyNone);
    *read_only = true;
  }
  return file;
}

}  // namespace pamiro::platform
