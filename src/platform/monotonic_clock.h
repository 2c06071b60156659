// A clock that only moves forward, for timing the program's own steps. On
// Windows it reads the performance counter itself: the C++ library's steady
// clock goes through the thread library's clock functions there, and linking
// those brings in an import of the call that sets the system time.
#pragma once

namespace pamiro::platform {

// Seconds since an arbitrary fixed moment of this process's life.
double MonotonicSeconds();

}  // namespace pamiro::platform
