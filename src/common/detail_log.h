// The one log of technical detail for a supporter: what an error box leaves
// out (the engine's reason behind a status, a header plan's reason, what the
// encryption gate met). On Linux each line also goes to standard error; on
// Windows, where a window program has none, the repair report is its home.
// Never log a password, a key or decrypted bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pamiro {

// Adds the line "<what>: <detail>". Safe from any thread. The log keeps the
// most recent kDetailLinesKept lines; older ones are dropped.
void LogDetail(std::string_view what, std::string_view detail);

inline constexpr size_t kDetailLinesKept = 200;

// The lines logged since the last call, oldest first, and empties the log.
std::vector<std::string> TakeLoggedDetail();

// Whether lines also go to standard error (true on Linux, false on Windows);
// tests turn it off to keep their output clean.
void SetDetailToStandardError(bool on);

}  // namespace pamiro
