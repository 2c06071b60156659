// The file services the tool relies on, with the semantics of the desktop
// platform it was designed for. On Windows they are the system's own
// (file_system_win32.cpp); on a POSIX system they are built on top of it
// (file_system_posix.cpp):
//  - names are matched without regard to ASCII letter case;
//  - an exclusive open fails while any other open of the file exists, in any
//    process and in any mode;
//  - a delete fails on a read-only file and on a file that is held open;
//  - the file-exists test is true for files only;
//  - directory listings report attributes in the Windows numbering.
// Paths are UTF-8. '/' separates their parts everywhere; on Windows '\\' does
// too (see platform/path.h for the separator the tool writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace pamiro::platform {

// File attribute values, numbered as the desktop platform numbers them.
enum Attr : uint32_t {
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrVolume = 8,
  kAttrDirectory = 16,
  kAttrArchive = 32,
};
inline constexpr uint32_t kAttrAnyFile = 63;

enum class Access { kRead, kReadWrite };
enum class Share {
  kDenyNone,   // shared use: no test for other opens
  kExclusive,  // no sharing granted: fails while any other open of the file
               // exists
};

// An open file. Closing is the destructor's job.
class File {
 public:
  virtual ~File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to n bytes at offset into buf; *got tells how many were read
  // (fewer than n only at the end of the file).
  virtual Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) = 0;
  // Writes all n bytes at offset.
  virtual Status WriteAt(uint64_t offset, const void* buf, size_t n) = 0;
  virtual Status Truncate(uint64_t size) = 0;
  virtual Result<uint64_t> Size() = 0;
  // Flushes the file's data to the disk.
  virtual Status Sync() = 0;
  // The path the file was opened under, after case resolution.
  virtual const std::string& path() const = 0;
  // True while another open of the same file exists, in this process or in
  // another; this open itself does not count. It lets the holder of an open
  // ask what FileSystem::IsHeld would answer without it. A file that cannot
  // tell answers true, so nothing is ever replaced on a guess.
  virtual bool HeldElsewhere() { return true; }
  // Gives a file made by FileSystem::CreateUnnamed the name `path`, which no
  // entry may have (InvalidArgument when one has). NotSupported for any other
  // file, and on file systems without unnamed files.
  virtual Status GiveName(const std::string& path) {
    return Status::NotSupported(path + ": the file cannot be given a name");
  }

 protected:
  File() = default;
};

struct DirEntry {
  std::string name;
  uint32_t attr = 0;
  uint64_t size = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The process-wide implementation of the platform the tool runs on.
  static FileSystem& Default();

  // Returns the path of an existing entry that names `path` without regard to
  // letter case, or `path` itself when it exists as written or nothing matches.
  // The directory part is kept as written when it exists (so "//main.dbf"
  // stays).
  virtual std::string Resolve(const std::string& path) = 0;

  // True when `path` names a regular file (never for a directory).
  virtual bool FileExists(const std::string& path) = 0;

  // Opens an existing file. NotFound when it is missing, InvalidArgument for a
  // directory or, when writing is asked for, a read-only file; InUse when the
  // sharing asked for cannot be granted (see Share), IOError otherwise.
  virtual Result<std::unique_ptr<File>> Open(const std::string& path,
                                             Access access, Share share) = 0;

  // Creates `path` for reading and writing, empty. A file that exists under
  // another letter case is emptied and reused under its existing name. The new
  // file is held exclusively. InUse when another open of an existing file
  // exists.
  virtual Result<std::unique_ptr<File>> Create(const std::string& path) = 0;

  // Deletes a file. Fails (InvalidArgument) on a directory or a read-only file,
  // InUse while the file is held open, NotFound when it is missing.
  virtual Status RemoveFile(const std::string& path) = 0;

  // Renames `from` over `to`, replacing a file that `to` names in any letter
  // case.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;

  // True while some open of the file exists anywhere (this process included).
  virtual bool IsHeld(const std::string& path) = 0;

  // The calls below have no counterpart on the desktop platform's file layer;
  // a file system that does not offer one answers NotSupported.

  // Makes sure `path` names a directory: succeeds when a directory of that name
  // exists in any letter case, creates it when no entry has the name.
  // InvalidArgument when a file or another entry that is no directory has it.
  virtual Status CreateDirectory(const std::string& path) {
    return Status::NotSupported(path + ": cannot create directories");
  }

  // Creates a new, empty file for reading and writing under a name that no
  // entry has. It never opens, empties or follows what is there:
  // InvalidArgument when an entry of that name exists in any letter case (a
  // dangling symbolic link included); IOError when the directory refuses the
  // new name.
  virtual Result<std::unique_ptr<File>> CreateNew(const std::string& path) {
    return Status::NotSupported(path + ": cannot create new files exclusively");
  }

  // Renames `from` to `to` when no entry has the name `to` in any letter case;
  // InvalidArgument, with nothing changed, when one has. Unlike Rename it never
  // replaces anything.
  virtual Status RenameNoReplace(const std::string& /*from*/,
                                 const std::string& to) {
    return Status::NotSupported(to + ": cannot rename without replacing");
  }

  // Creates an empty file for reading and writing in the directory `dir` that
  // has no name: it disappears with its last handle, also when the process is
  // killed, unless File::GiveName gives it one first. NotSupported where the
  // file system cannot make such a file (callers then use CreateNew).
  virtual Result<std::unique_ptr<File>> CreateUnnamed(const std::string& dir) {
    return Status::NotSupported(dir + ": cannot create unnamed files");
  }

  // Flushes the directory itself to the disk: the names created, renamed or
  // deleted in it so far survive a crash afterwards.
  virtual Status SyncDirectory(const std::string& dir) {
    return Status::NotSupported(dir + ": cannot flush directories");
  }

  // Lists the entries of `dir` whose names match `pattern` ('*' and '?'; "*.*"
  // matches every name), in the order the directory returns them. An entry with
  // the hidden, system or directory attribute is listed only when the mask
  // holds that attribute; plain files always are. "." and ".." are listed as
  // directories. IOError when the directory cannot be read.
  virtual Result<std::vector<DirEntry>> List(const std::string& dir,
                                             const std::string& pattern,
                                             uint32_t mask) = 0;
};

// A file for scratch data in the directory `dir` (empty: the system's
// temporary directory) that is removed when its handle is closed or the process
// ends, however it ends. Nobody else sees it under a name it could open.
Result<std::unique_ptr<File>> CreateScratchFile(const std::string& dir);

// The system's directory for temporary files: $TMPDIR or /tmp on POSIX, the
// user's temporary folder on Windows. Without a trailing separator.
std::string TemporaryDirectory();

// Gives the file at `to` the access rules of the plain file at `from` (POSIX:
// its permission bits), or when `from` names no plain file the rules a new
// file gets (0666 less the umask). On Windows a file made in a folder already
// has the folder's access rules and a read-only destination refuses to be
// replaced anyway, so there is nothing to copy and this succeeds.
Status CopyAccessRules(const std::string& from, const std::string& to);

// Windows attribute value of a POSIX entry: directory 16, plain file 32
// (archive), +1 when the owner may not write it, +2 for a dot-name, +4 for a
// device, pipe or socket.
uint32_t AttributesOf(const std::string& name, uint32_t posix_mode);

// Whether FileSystem::List lists an entry with the attributes `attr` under
// `mask`: one with the hidden, system or directory attribute only when the
// mask holds that attribute; plain files always.
bool ListedUnderMask(uint32_t attr, uint32_t mask);

// Wildcard match as the platform's directory search does it: '*' any run, '?'
// one character, "*.*" everything; letter case does not count.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// True when the two names are equal without regard to ASCII letter case.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace pamiro::platform
