// The Debian tools some tests check their results with: python3 with
// python3-dbf (an independent DBF reader, the CDX checker), zip and unzip.
// They run beside the POSIX builds only. A Windows build under Wine cannot
// start them; there the same checks were made by the POSIX run of the test.
#pragma once

namespace pamiro::testing {

#ifdef _WIN32
inline constexpr bool kHostToolsRun = false;
#else
inline constexpr bool kHostToolsRun = true;
#endif

}  // namespace pamiro::testing
