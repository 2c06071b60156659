// A scope in which the calling thread does without the super-user's bypass of
// file permissions (Linux capabilities), so that a test run as root meets a
// read-only folder as a user does. Outside Linux it does nothing.
#pragma once

#ifndef _WIN32
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace pamiro::testing {

#ifndef _WIN32
// While alive, the calling thread does without the super-user's bypass of file
// permissions, so that a read-only folder refuses it as it refuses a user.
class WithoutPermissionBypass {
 public:
  WithoutPermissionBypass() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &=
        ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutPermissionBypass() {
    if (dropped_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};
#endif

}  // namespace pamiro::testing
