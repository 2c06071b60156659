// The running process, as far as file names need it.
#pragma once

#include <cstdint>

namespace pamiro::platform {

// The system's number for this process, unique among the running ones.
uint32_t CurrentProcessId();

}  // namespace pamiro::platform
