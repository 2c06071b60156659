// AtomicFileWriter on Linux: O_TMPFILE makes the unnamed file, linkat() through
// /proc/self/fd names it just before the rename. Between those two calls a
// killed process could leave the hidden temporary name; everywhere else an
// interrupted restore leaves only the old file. The destination is tested for
// other opens with the platform's own test (platform/held_test.h).
#include "zip/unzdll/atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/held_test.h"

namespace pamiro::zip {
namespace {

Status ErrnoStatus(const std::string& what, int err) {
  return Status::IOError(what + ": " + std::strerror(err));
}

// A hidden name that no other writer of this process or another one uses.
std::string TempName(const std::string& dest_name) {
  static std::atomic<unsigned> counter{0};
  return "." + dest_name + ".restore-" + std::to_string(getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(int dir_fd, int fd, std::string dest_name,
                                   std::string temp_name)
    : dir_fd_(dir_fd),
      fd_(fd),
      dest_name_(std::move(dest_name)),
      temp_name_(std::move(temp_name)) {}

AtomicFileWriter::~AtomicFileWriter() {
  if (!committed_) Discard();
  if (fd_ >= 0) close(fd_);
  close(dir_fd_);
}

void AtomicFileWriter::Discard() {
  if (!temp_name_.empty()) unlinkat(dir_fd_, temp_name_.c_str(), 0);
  temp_name_.clear();
}

Result<std::unique_ptr<AtomicFileWriter>> AtomicFileWriter::Create(
    const std::string& dir, const std::string& dest_name) {
  int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return ErrnoStatus(dir, errno);
  mode_t mode = 0666;
  struct stat st;
  if (fstatat(dir_fd, dest_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  }
  std::string temp_name;
  int fd = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    // No unnamed files here: fall back to a hidden name, removed on failure.
    temp_name = TempName(dest_name);
    fd = openat(dir_fd, temp_name.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      int err = errno;
      close(dir_fd);
      return ErrnoStatus(dir + "/" + temp_name, err);
    }
  }
  std::unique_ptr<AtomicFileWriter> writer(
      new AtomicFileWriter(dir_fd, fd, dest_name, temp_name));
  // The creation mode is cut by the umask; an existing file's bits are kept as
  // they are, a new file gets 0666 less the umask.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, mode == 0666 ? (0666 & ~mask) : mode) != 0)
    return ErrnoStatus(dest_name, errno);
  return writer;
}

Status AtomicFileWriter::Write(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return ErrnoStatus(dest_name_, errno);
    p += w;
    n -= size_t(w);
  }
  return Status::OK();
}

Status AtomicFileWriter::Commit() {
  if (fsync(fd_) != 0) return ErrnoStatus(dest_name_, errno);
  // A file another program holds is not replaced: that program would go on
  // with the old version and write its changes into a file no name leads to.
  if (platform::IsHeldAt(dir_fd_, dest_name_))
    return Status::InUse(dest_name_ + ": held by another program");
  if (temp_name_.empty()) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0;; ++attempt) {
      std::string name = TempName(dest_name_);
      if (linkat(AT_FDCWD, proc.c_str(), dir_fd_, name.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
        temp_name_ = name;
        break;
      }
      if (errno != EEXIST || attempt >= 16)
        return ErrnoStatus(dest_name_, errno);
    }
  }
  if (renameat(dir_fd_, temp_name_.c_str(), dir_fd_, dest_name_.c_str()) != 0) {
    return ErrnoStatus(dest_name_, errno);
  }
  temp_name_.clear();
  committed_ = true;
  // The rename is durable once the directory is on disk too. Some file systems
  // refuse to flush a directory; the file is in place all the same.
  fsync(dir_fd_);
  return Status::OK();
}

}  // namespace pamiro::zip
