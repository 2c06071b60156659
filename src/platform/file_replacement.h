// Writing a new version of a file so that the old version stays exactly as it
// was until the new one is complete and on disk: the data goes into a
// temporary file in the destination's directory, Commit() flushes it, tests
// that no other program holds the destination, renames it over the
// destination in one step and flushes the directory. A replacement dropped
// without Commit(), after a failure or because the process dies, leaves the
// destination as it was; its temporary file is removed (a process that is
// killed can leave a named temporary file behind, never an unnamed one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/status.h"
#include "platform/file_system.h"

namespace pamiro::platform {

class FileReplacement {
 public:
  struct Options {
    // The temporary file's path, in the destination's directory. It is made
    // with FileSystem::CreateNew, so an entry of that name - a stale file, a
    // dangling symbolic link - is never opened or followed.
    std::string temp_path;
    // Write into a file without a name (FileSystem::CreateUnnamed) and name it
    // temp_path only in Commit(), where the file system can.
    bool unnamed_while_writing = false;
  };

  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Starts the new version of `dest`. Errors of CreateNew / CreateUnnamed:
  // InvalidArgument when temp_path exists, IOError when the directory refuses.
  static Result<std::unique_ptr<FileReplacement>> Begin(FileSystem& fs,
                                                        const std::string& dest,
                                                        const Options& options);

  // The new version, for positioned writes.
  File& file() { return *file_; }
  // Appends n bytes after what Append wrote so far.
  Status Append(const void* data, size_t n);

  // `dest_held` says whether another program holds the destination now; it is
  // asked after the flush, right before the rename. Steps, each leaving the
  // destination as it was and no temporary file when it fails: flush the new
  // version (File::Sync), give it the destination's access rules
  // (CopyAccessRules), close it, ask dest_held (InUse when it answers true),
  // rename over the destination (FileSystem::Rename). Then the directory is
  // flushed: when only that fails the destination already is the new version,
  // committed() is true and the IOError says so.
  Status Commit(const std::function<bool()>& dest_held);

  bool committed() const { return committed_; }
  // The temporary file's path (empty while it has no name).
  const std::string& temp_path() const { return temp_path_; }

 private:
  FileReplacement(FileSystem& fs, std::string dest, std::string temp_path,
                  std::unique_ptr<File> file, bool named);
  void Discard();

  FileSystem& fs_;
  const std::string dest_;
  std::string temp_path_;
  std::unique_ptr<File> file_;
  bool named_;  // the temporary file has its name
  uint64_t appended_ = 0;
  bool committed_ = false;
};

// The directory part of `path` without its final separator: "." for a bare
// name, the root itself for a file in the root.
std::string DirectoryOf(const std::string& path);

}  // namespace pamiro::platform
