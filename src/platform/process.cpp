#include "platform/process.h"

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <unistd.h>
#endif

namespace pamiro::platform {

uint32_t CurrentProcessId() {
#ifdef _WIN32
  return uint32_t(GetCurrentProcessId());
#else
  return uint32_t(getpid());
#endif
}

}  // namespace pamiro::platform
