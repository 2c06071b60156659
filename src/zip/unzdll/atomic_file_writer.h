// Writes a new version of a file in a directory so that the old version stays
// exactly as it was until the new one is complete and on disk. The data goes
// into a file without a name in the same directory (or, where the file system
// cannot make one, a hidden temporary name); Commit() flushes it, gives it a
// name and renames it over the destination in one step. A writer dropped
// without Commit() - after a failure, or because the process dies - leaves
// nothing behind.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/status.h"

namespace pamiro::zip {

class AtomicFileWriter {
 public:
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Prepares the replacement of `dir`/`dest_name`; dest_name is a bare name.
  // The new file takes the permission bits of an existing plain file of that
  // name, so a restored file keeps the access the user gave it.
  static Result<std::unique_ptr<AtomicFileWriter>> Create(
      const std::string& dir, const std::string& dest_name);

  // Appends n bytes.
  Status Write(const void* data, size_t n);

  // Flushes the data, renames the new file over the destination and flushes
  // the directory. After a failure the destination is unchanged. InUse, with
  // nothing replaced, while some open of the destination exists anywhere
  // (the test FileSystem's deletes and exclusive opens make).
  Status Commit();

 private:
  AtomicFileWriter(int dir_fd, int fd, std::string dest_name,
                   std::string temp_name);
  void Discard();

  int dir_fd_;
  int fd_;
  std::string dest_name_;
  std::string temp_name_;  // empty while the file has no name
  bool committed_ = false;
};

}  // namespace pamiro::zip
