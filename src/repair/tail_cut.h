// The bytes past the counted records. Several xBase engines count a shared
// table's records from the file's size, to see other users' appends; whole
// records of zero fill or junk after the counted ones then read as records
// that the header and the index do not hold. After the safety copy holds
// them, such bytes are cut from the ledger.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"
#include "platform/file_system.h"

namespace pamiro::repair {

// Where the counted records end and what the file holds past them.
struct RecordsEnd {
  uint64_t header_len = 0;
  uint64_t record_len = 0;
  uint64_t record_count = 0;
};

// Opens `path` exclusively for writing. When the file holds at least one
// record length of bytes from the end of the counted records, the end marker
// 0x1A is written there (unless it is there already), the file is cut right
// after it and flushed. Returns the number of bytes cut; 0 (and nothing
// written) when less than a record length lies past the records: a partial
// last record stays. An open, write, cut or flush failure is returned as is.
// REQUIRES: record_len > 0.
Result<uint64_t> CutBytesPastRecords(platform::FileSystem& fs,
                                     const std::string& path,
                                     const RecordsEnd& end);

// The closing message's line for `bytes` cut from the file's end.
std::string BytesCutLine(uint64_t bytes, uint64_t record_len);

}  // namespace pamiro::repair
