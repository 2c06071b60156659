// Whether a file is held open, on POSIX: a write lease (F_SETLEASE, F_WRLCK)
// is granted by the kernel only while the file has no open other than the one
// asking, in any process, for reading or writing. Where leases are not
// available (a file system without them, or a file we do not own and no
// CAP_LEASE) /proc/*/fd is scanned for another descriptor of the same inode.
// The lease is given back at once: holding it would make the next opener wait
// for the kernel's lease-break timeout.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/held_open.h"

namespace pamiro::platform {

namespace {

// True when a descriptor other than `own_fd` of this process refers to the
// inode of `st`, in any process we can see.
bool ProcScanFindsOtherOpen(const struct stat& st, int own_fd) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  const std::string self = std::to_string(getpid());
  const std::string own = std::to_string(own_fd);
  bool found = false;
  while (!found) {
    struct dirent* p = readdir(proc);
    if (!p) break;
    if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
    std::string fd_dir = std::string("/proc/") + p->d_name + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (!fds) continue;
    while (struct dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      if (self == p->d_name && own_fd >= 0 && own == f->d_name) continue;
      struct stat other;
      if (stat((fd_dir + "/" + f->d_name).c_str(), &other) == 0 &&
          other.st_dev == st.st_dev && other.st_ino == st.st_ino) {
        found = true;
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return found;
}

void IgnoreLeaseBreakSignal() {
  // A lease break is announced with SIGIO, whose default action ends the
  // process. We never keep a lease, so the notice carries nothing we need.
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGIO, SIG_IGN); });
}

}  // namespace

bool OtherOpenExists(int fd) {
  IgnoreLeaseBreakSignal();
  if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  if (errno == EAGAIN || errno == EBUSY) return true;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return ProcScanFindsOtherOpen(st, fd);
}

bool IsHeldAt(int dir_fd, const std::string& name) {
  int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = OtherOpenExists(fd);
  close(fd);
  return held;
}

}  // namespace pamiro::platform
