// One archive opened for extraction with libzip. It finds the archive inside
// the file first (bytes put in front of it are skipped), refuses split
// archives, and extracts single entries by streaming them through a fixed
// buffer into an AtomicFileWriter, so no entry is ever held in memory and no
// file is replaced before its data and CRC have been checked to the end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/file_system.h"
#include "zip/central_directory.h"

struct zip;
struct zip_file;

namespace pamiro::zip {

// Why an entry was not extracted, in the terms of the library's message codes.
enum class EntryFailure {
  kNone,
  kEncrypted,
  kNotFile,
  kMethod,
  kData,
  kWrite,
  kCancelled,
  kInUse  // another program holds the destination; it was left as it was
};

struct EntryOutcome {
  EntryFailure failure = EntryFailure::kNone;
  std::string detail;
};

// Answers false to cancel.
using ProgressFn = std::function<bool(uint64_t done, uint64_t total)>;

// The data of one entry as the archive holds it (deflated data is not
// inflated), read front to back.
class RawEntry {
 public:
  explicit RawEntry(struct zip_file* file) : file_(file) {}
  ~RawEntry();
  RawEntry(const RawEntry&) = delete;
  RawEntry& operator=(const RawEntry&) = delete;

  // Up to `len` bytes into `out`; 0 at the end of the entry's data.
  Result<size_t> Read(uint8_t* out, size_t len);

 private:
  struct zip_file* file_;
};

class ArchiveExtractor {
 public:
  ~ArchiveExtractor();
  ArchiveExtractor(const ArchiveExtractor&) = delete;
  ArchiveExtractor& operator=(const ArchiveExtractor&) = delete;

  // NotSupported for a split archive; Corruption or NotFound when the file is
  // no readable archive. The file is read, and every entry written, through
  // `fs`, which must outlive the extractor.
  static Result<std::unique_ptr<ArchiveExtractor>> Open(
      const std::string& path,
      platform::FileSystem& fs = platform::FileSystem::Default());

  // Stored names as raw bytes, in directory order.
  const std::vector<std::string>& names() const { return names_; }
  // The central directory as our own reader found it, in the same order.
  const CentralDirectory& directory() const { return directory_; }

  // Extracts entry `index` into `dir`/`dest_name` (or, with `test_only`, reads
  // and verifies it without writing).
  EntryOutcome Extract(size_t index, const std::string& dir,
                       const std::string& dest_name, bool test_only,
                       const ProgressFn& progress);

  // Opens entry `index`'s data as stored, after the same checks as Extract.
  // IOError with the reason when it cannot be read.
  Result<std::unique_ptr<RawEntry>> OpenRaw(size_t index);

 private:
  ArchiveExtractor(platform::FileSystem& fs, struct zip* archive,
                   CentralDirectory directory);
  EntryOutcome CheckEntry(size_t index, uint64_t* size);

  platform::FileSystem& fs_;
  struct zip* archive_;
  std::vector<std::string> names_;
  CentralDirectory directory_;
};

}  // namespace pamiro::zip
