// Another program holding a file: a child process that opens `path` with
// `flags` (O_RDONLY, O_RDWR ...) and keeps it open until the holder goes out of
// scope. On POSIX the child is forked and closes every descriptor it inherited
// first, so that it holds exactly the one open it made and nothing of the
// test's own. On Windows it is the helper program of held_by_process_win32.h,
// opening the file for reading, or for reading and writing, as the bookkeeping
// application does.
#pragma once

#include <fcntl.h>

#ifdef _WIN32
#include "support/held_by_process_win32.h"

namespace pamiro::testing {

class HeldByChild : public HeldByProcess {
 public:
  HeldByChild(const std::string& path, int flags)
      : HeldByProcess(path, (flags & (O_WRONLY | O_RDWR)) ? "write" : "read") {}
};

}  // namespace pamiro::testing
#else
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace pamiro::testing {

class HeldByChild {
 public:
  HeldByChild(const std::string& path, int flags) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) abort();
    pid_ = fork();
    if (pid_ == 0) {
      const long max_fd = std::min(sysconf(_SC_OPEN_MAX), 4096L);
      for (int fd = 3; fd < max_fd; ++fd) {
        if (fd != ready[1] && fd != release_[0]) close(fd);
      }
      int fd = open(path.c_str(), flags);
      char c = fd >= 0 ? 1 : 0;
      (void)!write(ready[1], &c, 1);
      (void)!read(release_[0], &c, 1);
      _exit(0);
    }
    char c = 0;
    if (read(ready[0], &c, 1) != 1 || c != 1) abort();
    close(ready[0]);
    close(ready[1]);
    close(release_[0]);
  }
  ~HeldByChild() {
    char c = 0;
    (void)!write(release_[1], &c, 1);
    close(release_[1]);
    waitpid(pid_, nullptr, 0);
  }
  HeldByChild(const HeldByChild&) = delete;
  HeldByChild& operator=(const HeldByChild&) = delete;

 private:
  pid_t pid_;
  int release_[2];
};

}  // namespace pamiro::testing
#endif
