// Reads the central directory of a ZIP archive: the end record (with its zip64
// form), the archive's position inside the file, and one record per stored
// entry in directory order. Every length and offset read from the file is
// checked against the file's real size before it is used. Used by the zip
// component for its listing and by the unzip library to find where the archive
// starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/file_system.h"

namespace pamiro::zip {

// One central-directory record. `name` holds the stored name's raw bytes
// (code page 949 or UTF-8, as the archiver wrote them).
struct CentralEntry {
  std::string name;
  uint16_t version_made_by = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset =
      0;  // as recorded, relative to the archive start
  uint32_t external_attributes = 0;

  bool encrypted() const { return (flags & 0x0001) != 0; }
  bool utf8_name() const { return (flags & 0x0800) != 0; }
};

struct CentralDirectory {
  std::vector<CentralEntry> entries;
  // Offset in the file where the archive's own offsets count from: the length
  // of bytes that were put in front of an archive whose offsets ignore them.
  uint64_t archive_start = 0;
  bool extra_bytes_before = false;  // bytes in front of the first local header
  bool extra_bytes_after = false;  // bytes after the end record and its comment
  bool zip64 = false;
  // The archive comment of the end record, its raw bytes.
  std::string comment;
};

// Reads the directory of the archive at `path`, opened through `fs`.
// NotFound: the file cannot be opened. NotSupported: an archive split over
// several volumes. Corruption: no end record, or a directory that does not fit
// the file. IOError: a read failed.
Result<CentralDirectory> ReadCentralDirectory(
    const std::string& path,
    platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace pamiro::zip
