// Writes a new version of a file in a directory so that the old version stays
// exactly as it was until the new one is complete and on disk: a
// platform::FileReplacement whose temporary file has no name while it is
// written where the file system can make one, else a hidden name
// (".<name>.restore-<process>-<n>"). Commit() flushes it, gives it its name and
// renames it over the destination in one step. A writer dropped without
// Commit() - after a failure, or because the process dies - leaves nothing
// behind but, on a file system without unnamed files, the hidden file of a
// killed process.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/status.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"

namespace pamiro::zip {

class AtomicFileWriter {
 public:
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Prepares the replacement of `dir`/`dest_name`; dest_name is a bare name.
  // The new file takes the access rules of an existing plain file of that
  // name (platform::CopyAccessRules), so a restored file keeps the access the
  // user gave it. Every file access goes through `fs`.
  static Result<std::unique_ptr<AtomicFileWriter>> Create(
      const std::string& dir, const std::string& dest_name,
      platform::FileSystem& fs = platform::FileSystem::Default());

  // Appends n bytes.
  Status Write(const void* data, size_t n);

  // Flushes the data, renames the new file over the destination and flushes
  // the directory. After a failure the destination is unchanged. InUse, with
  // nothing replaced, while some open of the destination exists anywhere
  // (FileSystem::IsHeld, the test its deletes and exclusive opens make).
  // Once the destination is the new version, the hidden files that killed
  // writers of the same destination left behind are deleted: partial copies
  // that nothing reads.
  Status Commit();

 private:
  AtomicFileWriter(platform::FileSystem& fs, std::string dir,
                   std::string dest_name,
                   std::unique_ptr<platform::FileReplacement> replacement);

  void DeleteLeftovers();

  platform::FileSystem& fs_;
  std::string dir_;
  std::string dest_name_;
  std::string dest_;
  std::unique_ptr<platform::FileReplacement> replacement_;
};

}  // namespace pamiro::zip
