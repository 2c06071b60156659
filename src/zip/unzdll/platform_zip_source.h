// A read-only libzip source over a file opened through the platform layer, so
// that libzip reads the archive the way every other file is read (a
// FileReadSource, zip/file_read_source.h, that libzip owns). It shows the
// bytes from `start` to the end of the file: an archive with bytes in front of
// it reads as one whose offsets count from its own start.
#pragma once

#include <cstdint>
#include <memory>

#include "common/status.h"
#include "platform/file_system.h"

typedef struct zip_source zip_source_t;

namespace pamiro::zip {

// A source that owns `file`; libzip frees it with the source. The file's size
// is taken once, here.
Result<zip_source_t*> CreatePlatformZipSource(
    std::unique_ptr<platform::File> file, uint64_t start);

}  // namespace pamiro::zip
