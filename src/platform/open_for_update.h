// Opening a table or index file as the tool does: for reading and writing, or
// for reading only when the file may not be written.
#pragma once

#include <memory>
#include <string>

#include "common/status.h"
#include "platform/file_system.h"

namespace pamiro::platform {

// Opens the existing file `path` with shared access (Share::kDenyNone). When
// `*read_only` is true it is opened for reading. Otherwise it is opened for
// reading and writing, and when that fails for any reason but NotFound (a
// read-only file, no write permission, ...) it is opened for reading instead
// and `*read_only` becomes true. Returns the failure of the last open tried:
// NotFound, with no second attempt, when the file is missing.
Result<std::unique_ptr<File>> OpenForUpdateOrRead(FileSystem& fs,
                                                  const std::string& path,
                                                  bool* read_only);

}  // namespace pamiro::platform
