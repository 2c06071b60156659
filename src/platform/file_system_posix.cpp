// POSIX implementation of FileSystem.
//
// Exclusive opens, deletes and IsHeld share one test for other opens of a file
// (held_test.h). A shared open takes no lock: the other side of a sharing
// conflict is always the exclusive opener's test, which sees every descriptor,
// ours included.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/file_system.h"
#include "platform/held_test.h"

namespace pamiro::platform {
namespace {

Status ErrnoStatus(const std::string& what, int err) {
  std::string msg = what + ": " + std::strerror(err);
  if (err == ENOENT || err == ENOTDIR) return Status::NotFound(msg);
  if (err == EBUSY || err == ETXTBSY || err == EAGAIN) return Status::InUse(msg);
  return Status::IOError(msg);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::pair<std::string, std::string> SplitDirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { close(fd_); }

  Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = pread(fd_, static_cast<char*>(buf) + done, n - done, off_t(offset + done));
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
    while (done < n) {
      ssize_t r = pwrite(fd_, static_cast<const char*>(buf) + done, n - done, off_t(offset + done));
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

 private:
  int fd_;
  std::string path_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::string Resolve(const std::string& path) override {
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
    auto [dir, name] = SplitDirName(path);
    if (name.empty()) return path;
    std::string real_dir = dir;
    if (!dir.empty() && stat(dir.c_str(), &st) != 0) {
      // Resolve the directory part too, without its trailing separator.
      std::string d = dir.substr(0, dir.size() - 1);
      if (d.empty()) return path;
      real_dir = Resolve(d) + "/";
    }
    DIR* d = opendir(real_dir.empty() ? "." : real_dir.c_str());
    if (!d) return path;
    std::vector<std::string> matches;
    while (struct dirent* e = readdir(d)) {
      if (SameNameIgnoringCase(e->d_name, name)) matches.push_back(e->d_name);
    }
    closedir(d);
    if (matches.empty()) return real_dir + name;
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
    if (share == Share::kExclusive && OtherOpenExists(fd)) {
      close(fd);
      return Status::InUse(real + ": held by another program");
    }
    return std::unique_ptr<File>(new PosixFile(fd, real));
  }

  Result<std::unique_ptr<File>> Create(const std::string& path) override {
    std::string real = Resolve(path);
    int fd = open(real.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return ErrnoStatus(real, errno);
    if (OtherOpenExists(fd)) {
      close(fd);
      return Status::InUse(real + ": held by another program");
    }
    if (ftruncate(fd, 0) != 0) {
      int err = errno;
      close(fd);
      return ErrnoStatus(real, err);
    }
    return std::unique_ptr<File>(new PosixFile(fd, real));
  }

  Status RemoveFile(const std::string& path) override {
    std::string real = Resolve(path);
    struct stat st;
    if (lstat(real.c_str(), &st) != 0) return ErrnoStatus(real, errno);
    if (S_ISDIR(st.st_mode)) return Status::InvalidArgument(real + ": is a directory");
    if (S_ISREG(st.st_mode)) {
      if ((st.st_mode & S_IWUSR) == 0) return Status::InvalidArgument(real + ": read-only");
      if (IsHeld(real)) return Status::InUse(real + ": held by another program");
    }
    if (unlink(real.c_str()) != 0) return ErrnoStatus(real, errno);
    return Status::OK();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    std::string real_from = Resolve(from);
    std::string real_to = Resolve(to);
    if (rename(real_from.c_str(), real_to.c_str()) != 0) return ErrnoStatus(real_to, errno);
    return Status::OK();
  }

  Status CreateDirectory(const std::string& path) override {
    std::string real = Resolve(path);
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
    // Resolve finds an entry of the name in any letter case; lstat sees links too.
    std::string real = Resolve(path);
    struct stat st;
    if (lstat(real.c_str(), &st) == 0) return Status::InvalidArgument(real + ": exists");
    int fd = open(real.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) return Status::InvalidArgument(real + ": exists");
      return ErrnoStatus(real, errno);
    }
    return std::unique_ptr<File>(new PosixFile(fd, real));
  }

  Status RenameNoReplace(const std::string& from, const std::string& to) override {
    std::string real_from = Resolve(from);
    std::string real_to = Resolve(to);
    struct stat st;
    if (lstat(real_to.c_str(), &st) == 0) return Status::InvalidArgument(real_to + ": exists");
    if (renameat2(AT_FDCWD, real_from.c_str(), AT_FDCWD, real_to.c_str(), RENAME_NOREPLACE) == 0)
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
      unlink(real_to.c_str());
      return ErrnoStatus(real_from, err);
    }
    return Status::OK();
  }

  Status SyncDirectory(const std::string& dir) override {
    std::string real = Resolve(dir);
    int fd = open(real.empty() ? "." : real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

  Result<std::vector<DirEntry>> List(const std::string& dir, const std::string& pattern,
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
      if (stat((base + name).c_str(), &st) != 0 && lstat((base + name).c_str(), &st) != 0) continue;
      DirEntry entry{name, AttributesOf(name, st.st_mode), uint64_t(st.st_size)};
      const uint32_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
      if ((entry.attr & special & ~mask) != 0) continue;
      out.push_back(std::move(entry));
    }
    closedir(d);
    return out;
  }
};

}  // namespace

FileSystem& FileSystem::Default() {
  static PosixFileSystem fs;
  return fs;
}

uint32_t AttributesOf(const std::string& name, uint32_t mode) {
  uint32_t attr = 0;
  if (S_ISDIR(mode)) {
    attr = kAttrDirectory;
  } else {
    attr = kAttrArchive;
    if (!S_ISREG(mode)) attr |= kAttrSystem;
  }
  if ((mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= kAttrHidden;
  return attr;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  // Iterative match with back-tracking over the last '*'.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace pamiro::platform
