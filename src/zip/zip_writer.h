// The ZIP writer: an archive of whole files, written with libzip into a file
// opened through the platform layer. Each file is stored as it is or deflated
// on all the machine's cores (parallel_deflate.h), and the writer keeps, per
// entry, the size and CRC-32 of the bytes it read, so a caller can read the
// archive back and compare. Input files are streamed: memory use does not grow
// with their size.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/file_system.h"
#include "zip/parallel_deflate.h"

namespace pamiro::zip {

// Level 1 is the quick deflate (zip/quick_deflate.h), not zlib's.
inline constexpr int kQuickDeflateLevel = 1;

// The longest archive comment the end record can hold.
inline constexpr size_t kMaxArchiveComment = 0xFFFF;

// One file to become an entry, opened by the caller for reading.
struct ZipInput {
  std::string name;  // the entry's name, stored as UTF-8
  std::unique_ptr<platform::File> file;
  uint64_t size = 0;  // the file's size when it was opened
};

// One entry as the writer read its file: its name, its size and the CRC-32 of
// the bytes read from it.
struct WrittenEntry {
  std::string name;
  uint64_t size = 0;
  uint32_t crc = 0;
  // For an entry that ParallelDeflate made of several blocks: the blocks, and
  // a reader of the file's bytes, so that the blocks can be inflated at once
  // on several threads (parallel_inflate_check.h). Otherwise empty.
  std::vector<DeflatedBlock> blocks = {};
  ParallelDeflate::ReadInput read_source = {};
};

struct ZipWriteOptions {
  // 0 stores the entries as they are; 1 deflates them with the quick deflate
  // and 2 to 9 with zlib at that level (above 9 counts as 9), except a file
  // larger than 1 MiB whose samples (eight of 128 KiB, spread over it) deflate
  // to more than a quarter of their size: that one is stored, since deflate
  // is slow on what it cannot pack.
  int deflate_level = kQuickDeflateLevel;
  // The modification time of every entry.
  time_t mtime = 0;
  // The archive comment, stored as given (at most kMaxArchiveComment bytes);
  // empty: none.
  std::string comment;
  // Tests only, a broken encoder: called with each piece of a deflated entry's
  // stream (`offset` counts from the stream's start) before libzip takes it,
  // and may change its bytes.
  std::function<void(const std::string& name, uint64_t offset, uint8_t* bytes,
                     size_t n)>
      deflate_fault_for_test = {};
};

// Writes one archive. The object keeps the inputs' files open after Write, so
// that the entries' readers (WrittenEntry::read_source) serve while it lives.
class ZipWriter {
 public:
  explicit ZipWriter(ZipWriteOptions options);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Writes `inputs`, in order, as the entries of a new archive into `archive`
  // from offset 0, and flushes it to disk (Sync). With no inputs the archive
  // is the end record alone. InvalidArgument, with nothing written, for a
  // comment too long. A file whose size is no longer its input's
  // `size`, or that reads short, fails the write. Call once.
  //
  // On failure the Status is the underlying one (its kind kept, IOError for
  // libzip's own failures) and failed_input() tells whose read failed; the
  // archive file is left as far as it got, for the caller to remove.
  Status Write(platform::File& archive, std::vector<ZipInput> inputs);

  // After a successful Write: the entries in order.
  const std::vector<WrittenEntry>& entries() const { return entries_; }
  // After a failed Write: the name of the input that could not be read, or
  // empty when the archive could not be written.
  const std::string& failed_input() const { return failed_input_; }

 private:
  struct Sources;
  Status WriteEntries(platform::File& archive, std::vector<ZipInput>& inputs);

  const ZipWriteOptions options_;
  std::unique_ptr<Sources> sources_;
  std::vector<WrittenEntry> entries_;
  std::string failed_input_;
};

}  // namespace pamiro::zip
