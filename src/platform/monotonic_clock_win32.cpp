// The monotonic clock on Windows: the performance counter, which every
// Windows from XP on keeps.
#include "platform/monotonic_clock.h"
#include "platform/win32.h"

namespace pamiro::platform {

double MonotonicSeconds() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / frequency;
}

}  // namespace pamiro::platform
