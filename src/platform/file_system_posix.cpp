// POSIX implementation of FileSystem.
//
// Exclusive opens, deletes and IsHeld share one test for other opens of a file
// (held_open.h). A shared open takes no lock: the other side of a sharing
// conflict is always the exclusive opener's test, which sees every descriptor,
// ours included.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/file_system.h"
#include "platform/held_open.h"

namespace pamiro::platform {
namespace {

// Turns an errno value into the status codes callers branch on. ENOTDIR, a path that runs through
// something that is no directory, counts as missing just as ENOENT does.
Status ErrnoStatus(const std::string& what, int err) {
  std::string msg = what + ": " + std::strerror(err);
  if (err == ENOENT || err == ENOTDIR) return Status::NotFound(msg);
  if (err == EBUSY || err == ETXTBSY || err == EAGAIN)
    return Status::InUse(msg);
  return Status::IOError(msg);
}

// The slash stays with the directory, so the two parts joined give the path again: "/a/b" gives
// "/a/" and "b", and "/b" gives "/" and "b". A bare name gets an empty directory, which callers
// open as ".".
std::pair<std::string, std::string> SplitDirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Owns the descriptor from construction until the destructor closes it, so code that hands one
// over must not close it afterwards.
class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { close(fd_); }

  Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    size_t done = 0;
    // pread may return fewer bytes than asked for, or be interrupted by a signal, so the loop goes
    // on from where it stopped. Only a return of 0 means the end of the file; the result is then
    // still OK, with *got below n.
    while (done < n) {
      ssize_t r = pread(fd_, static_cast<char*>(buf) + done, n - done,
                        off_t(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        *got = done;
        return ErrnoStatus(path_, errno);
      }
      if (r == 0) break;
      done += size_t(r);
    }
    *got = done;
    return Status::OK();
  }

  Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
    size_t done = 0;
    // A short write is continued from the first byte not yet written. After an error some of the
    // bytes may already be in the file.
    while (done < n) {
      ssize_t r = pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                         off_t(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return ErrnoStatus(path_, errno);
      }
      done += size_t(r);
    }
    return Status::OK();
  }

  Status Truncate(uint64_t size) override {
    if (ftruncate(fd_, off_t(size)) != 0) return ErrnoStatus(path_, errno);
    return Status::OK();
  }

  Result<uint64_t> Size() override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return ErrnoStatus(path_, errno);
    return uint64_t(st.st_size);
  }

  Status Sync() override {
    if (fsync(fd_) != 0) return ErrnoStatus(path_, errno);
    return Status::OK();
  }

  const std::string& path() const override { return path_; }

  bool HeldElsewhere() override { return OtherOpenExists(fd_); }

  Status GiveName(const std::string& path) override {
    if (!unnamed_) return File::GiveName(path);
    // Linking through /proc names the open file itself, whatever happened to
    // its directory's names meanwhile.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    // AT_SYMLINK_FOLLOW is needed because the /proc entry is itself a symbolic link. linkat never
    // replaces an entry, so a taken name comes back as EEXIST.
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(),
               AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) return Status::InvalidArgument(path + ": exists");
      return ErrnoStatus(path, errno);
    }
    // From here on the file is an ordinary named one: a second GiveName is refused, and path() and
    // error messages use the new name.
    unnamed_ = false;
    path_ = path;
    return Status::OK();
  }

  void MarkUnnamed() { unnamed_ = true; }

 private:
  int fd_;
  std::string path_;
  bool unnamed_ = false;
};

// An unnamed file in `dir` (O_TMPFILE), or -1 with errno set.
int OpenUnnamed(const std::string& dir, int access) {
  return open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | access | O_CLOEXEC,
              0600);
}

// Keeps no state, so one instance serves the whole process. Each operation first passes its paths
// through Resolve, because the system calls below compare names by exact letter case.
class PosixFileSystem final : public FileSystem {
 public:
  std::string Resolve(const std::string& path) override {
    struct stat st;
    // An entry that exists as written wins over one in another letter case. lstat makes a dangling
    // symbolic link count as existing too.
    if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
    auto [dir, name] = SplitDirName(path);
    if (name.empty()) return path;
    std::string real_dir = dir;
    if (!dir.empty() && stat(dir.c_str(), &st) != 0) {
      // Resolve the directory part too, without its trailing separator.
      std::string d = dir.substr(0, dir.size() - 1);
      if (d.empty()) return path;
      // Each level of the recursion drops one part of the path. With "/data/sub" on disk,
      // "/Data/SUB/x" first resolves "/Data" to "/data", then "SUB" inside it, and last looks for
      // "x" in "/data/sub/".
      real_dir = Resolve(d) + "/";
    }
    DIR* d = opendir(real_dir.empty() ? "." : real_dir.c_str());
    if (!d) return path;
    std::vector<std::string> matches;
    while (struct dirent* e = readdir(d)) {
      if (SameNameIgnoringCase(e->d_name, name)) matches.push_back(e->d_name);
    }
    closedir(d);
    // The name is new but its directory may have been corrected, so a file created under this path
    // lands in the existing directory.
    if (matches.empty()) return real_dir + name;
    // readdir promises no order. Sorting makes the choice between several matches repeatable:
    // "Main.dbf" comes before "main.dbf", as capitals sort first.
    std::sort(matches.begin(), matches.end());
    return real_dir + matches.front();
  }

  bool FileExists(const std::string& path) override {
    struct stat st;
    return stat(Resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  Result<std::unique_ptr<File>> Open(const std::string& path, Access access,
                                     Share share) override {
    std::string real = Resolve(path);
    int flags = (access == Access::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    int fd = open(real.c_str(), flags);
    if (fd < 0) return ErrnoStatus(real, errno);
    struct stat st;
    // Opening a directory for reading succeeds, so the type must be tested. Asking the descriptor
    // rather than the path tests the very file that was opened.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return Status::InvalidArgument(real + ": not a file");
    }
    // A file without its owner's write permission is read-only, for every user:
    // the super-user's bypass of permissions must not let us write it.
    if (access == Access::kReadWrite && (st.st_mode & S_IWUSR) == 0) {
      close(fd);
      return Status::InvalidArgument(real + ": read-only");
    }
    // The test comes after our own open and works through that descriptor, which does not count as
    // another open.
    if (share == Share::kExclusive && OtherOpenExists(fd)) {
      close(fd);
      return Status::InUse(real + ": held by another program");
    }
    return std::unique_ptr<File>(new PosixFile(fd, real));
  }

  Result<std::unique_ptr<File>> Create(const std::string& path) override {
    std::string real = Resolve(path);
    // O_TRUNC is left out on purpose: an existing file must keep its contents until the test below
    // shows that nobody else has it open. Only then does ftruncate empty it.
    int fd = open(real.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return ErrnoStatus(real, errno);
    if (OtherOpenExists(fd)) {
      close(fd);
      return Status::InUse(real + ": held by another program");
    }
    if (ftruncate(fd, 0) != 0) {
      // close() may overwrite errno, so the value is saved first.
      int err = errno;
      close(fd);
      return ErrnoStatus(real, err);
    }
    return std::unique_ptr<File>(new PosixFile(fd, real));
  }

  Status RemoveFile(const std::string& path) override {
    std::string real = Resolve(path);
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link is removed rather than judged by its
    // target.
    if (lstat(real.c_str(), &st) != 0) return ErrnoStatus(real, errno);
    if (S_ISDIR(st.st_mode))
      return Status::InvalidArgument(real + ": is a directory");
    // unlink alone would remove a read-only file or one that is open, since POSIX asks only for
    // rights on the directory. These two tests supply the stricter rules that FileSystem promises.
    if (S_ISREG(st.st_mode)) {
      if ((st.st_mode & S_IWUSR) == 0)
        return Status::InvalidArgument(real + ": read-only");
      if (IsHeld(real))
        return Status::InUse(real + ": held by another program");
    }
    if (unlink(real.c_str()) != 0) return ErrnoStatus(real, errno);
    return Status::OK();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    std::string real_from = Resolve(from);
    // Resolving the target makes a rename to "MAIN.DBF" replace an existing "main.dbf" instead of
    // putting a second file beside it.
    std::string real_to = Resolve(to);
    if (rename(real_from.c_str(), real_to.c_str()) != 0)
      return ErrnoStatus(real_to, errno);
    return Status::OK();
  }

  Status CreateDirectory(const std::string& path) override {
    std::string real = Resolve(path);
    // The second round runs only after mkdir met an existing name. A dangling symbolic link fails
    // stat and mkdir in both rounds and ends at the return below the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
      struct stat st;
      if (stat(real.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Status::OK();
        return Status::InvalidArgument(real + ": exists and is no directory");
      }
      if (mkdir(real.c_str(), 0755) == 0) return Status::OK();
      // Somebody else made the name in between: look at what it is.
      if (errno != EEXIST) return ErrnoStatus(real, errno);
    }
    return Status::InvalidArgument(real + ": exists and is no directory");
  }

  Result<std::unique_ptr<File>> CreateNew(const std::string& path) override {
    // Resolve finds an entry of the name in any letter case; lstat sees links
    // too.
    std::string real = Resolve(path);
    struct stat st;
    if (lstat(real.c_str(), &st) == 0)
      return Status::InvalidArgument(real + ": exists");
    // O_EXCL covers the time since the lstat: if another process makes the same name meanwhile,
    // the open fails with EEXIST instead of opening that file.
    int fd = open(real.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) return Status::InvalidArgument(real + ": exists");
      return ErrnoStatus(real, errno);
    }
    return std::unique_ptr<File>(new PosixFile(fd, real));
  }

  Result<std::unique_ptr<File>> CreateUnnamed(const std::string& dir) override {
    const std::string real = Resolve(dir);
    int fd = OpenUnnamed(real, O_RDWR);
    if (fd < 0) {
      // These errors mean that the kernel or the file system has no O_TMPFILE. NotSupported lets
      // FileReplacement::Begin turn to CreateNew, while other errors end its attempt.
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return Status::NotSupported(real + ": no unnamed files here");
      return ErrnoStatus(real, errno);
    }
    // This path names no real entry; it serves error messages until GiveName sets the true one.
    auto file = std::make_unique<PosixFile>(fd, real + "/(unnamed)");
    file->MarkUnnamed();
    return std::unique_ptr<File>(std::move(file));
  }

  Status RenameNoReplace(const std::string& from,
                         const std::string& to) override {
    std::string real_from = Resolve(from);
    std::string real_to = Resolve(to);
    struct stat st;
    // This test finds a name in another letter case, which the rename below would not notice.
    // RENAME_NOREPLACE then guards the exact name at the moment of the rename.
    if (lstat(real_to.c_str(), &st) == 0)
      return Status::InvalidArgument(real_to + ": exists");
    if (renameat2(AT_FDCWD, real_from.c_str(), AT_FDCWD, real_to.c_str(),
                  RENAME_NOREPLACE) == 0)
      return Status::OK();
    if (errno == EEXIST) return Status::InvalidArgument(real_to + ": exists");
    if (errno != EINVAL && errno != ENOSYS) return ErrnoStatus(real_to, errno);
    // A file system without the no-replace flag: a hard link never replaces.
    if (link(real_from.c_str(), real_to.c_str()) != 0) {
      if (errno == EEXIST) return Status::InvalidArgument(real_to + ": exists");
      return ErrnoStatus(real_to, errno);
    }
    if (unlink(real_from.c_str()) != 0) {
      int err = errno;
      // The new name is taken back, so that a failed call leaves the file under its old name only.
      unlink(real_to.c_str());
      return ErrnoStatus(real_from, err);
    }
    return Status::OK();
  }

  Status SyncDirectory(const std::string& dir) override {
    std::string real = Resolve(dir);
    int fd = open(real.empty() ? "." : real.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrnoStatus(real, errno);
    int rc = fsync(fd);
    int err = errno;
    close(fd);
    if (rc != 0) return ErrnoStatus(real, err);
    return Status::OK();
  }

  bool IsHeld(const std::string& path) override {
    return IsHeldAt(AT_FDCWD, Resolve(path));
  }

  Result<std::vector<DirEntry>> List(const std::string& dir,
                                     const std::string& pattern,
                                     uint32_t mask) override {
    std::string real = Resolve(dir);
    DIR* d = opendir(real.empty() ? "." : real.c_str());
    if (!d) return ErrnoStatus(real, errno);
    std::vector<DirEntry> out;
    std::string base = real.empty() || real.back() == '/' ? real : real + "/";
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (!WildcardMatch(pattern, name)) continue;
      struct stat st;
      // stat follows links, so a link to a directory is listed as a directory. lstat still finds a
      // dangling link, and an entry that has vanished since readdir fails both and is left out.
      if (stat((base + name).c_str(), &st) != 0 &&
          lstat((base + name).c_str(), &st) != 0)
        continue;
      DirEntry entry{name, AttributesOf(name, st.st_mode),
                     uint64_t(st.st_size)};
      if (!ListedUnderMask(entry.attr, mask)) continue;
      out.push_back(std::move(entry));
    }
    closedir(d);
    return out;
  }
};

}  // namespace

FileSystem& FileSystem::Default() {
  // Made on the first call; C++ guarantees that this happens once even when several threads arrive
  // together.
  static PosixFileSystem fs;
  return fs;
}

std::string TemporaryDirectory() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. Trailing slashes are then cut, so "/var/tmp//" becomes
  // "/var/tmp", but a lone "/" stays.
  std::string dir = env && *env ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

Result<std::unique_ptr<File>> CreateScratchFile(const std::string& dir_in) {
  const std::string dir = dir_in.empty() ? TemporaryDirectory() : dir_in;
  int fd = OpenUnnamed(dir, O_RDWR);
  if (fd < 0) {
    // No unnamed files here: a named one, unlinked at once.
    std::string pattern = dir + "/pamiro-scratch-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
      return ErrnoStatus("cannot create a scratch file in " + dir, errno);
    // mkostemp has written the real name into the pattern. Once that name is gone the data lives
    // on through the descriptor alone and disappears when it is closed.
    unlink(pattern.c_str());
  }
  // The file is not marked unnamed, so GiveName refuses it and scratch data cannot become a
  // lasting file.
  return std::unique_ptr<File>(new PosixFile(fd, dir + "/(scratch)"));
}

Status CopyAccessRules(const std::string& from, const std::string& to) {
  struct stat st;
  mode_t mode;
  // A symbolic link at `from` is no plain file here, so it leads to the rules for a new file.
  if (lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    // With a umask of 022 this gives 0644.
    mode = 0666 & ~mask;
  }
  // chmod is not subject to the umask, so the exact bits arrive, whatever mode the file was
  // created with: 0600 for an unnamed file, at most 0644 for one from CreateNew.
  if (chmod(to.c_str(), mode) != 0) return ErrnoStatus(to, errno);
  return Status::OK();
}

// A plain file ".x" with mode 0444 gives 32 + 1 + 2 = 35, and a directory its owner may write
// gives 16. A dangling link counts as a system entry, so List shows it only when the mask includes
// that attribute.
uint32_t AttributesOf(const std::string& name, uint32_t mode) {
  uint32_t attr = 0;
  if (S_ISDIR(mode)) {
    attr = kAttrDirectory;
  } else {
    attr = kAttrArchive;
    if (!S_ISREG(mode)) attr |= kAttrSystem;
  }
  if ((mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..")
    attr |= kAttrHidden;
  return attr;
}

}  // namespace pamiro::platform
