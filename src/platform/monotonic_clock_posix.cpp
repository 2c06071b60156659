// The monotonic clock on POSIX systems: clock_gettime(CLOCK_MONOTONIC).
#include <time.h>

#include "platform/monotonic_clock.h"

namespace pamiro::platform {

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace pamiro::platform
