// The message that closes a ledger scan.
#pragma once

#include <string>
#include <vector>

#include "repair/raw_scanner.h"

namespace pamiro::repair {

// "<path> 파일은 이상없습니다. " when nothing was repaired; otherwise the
// counts and what the bad parts were replaced with, lines broken by "\r". The
// records emptied (marked deleted, nothing of the user's in them) follow on a
// line of their own, then the header mends made before the scan, one line
// each, then the mends of the records' placing in the file (bytes cut from
// its end, a shifted run realigned), one line each.
std::string ScanClosingMessage(
    const std::string& path, const ScanCounts& counts,
    const std::vector<std::string>& header_mends = {},
    const std::vector<std::string>& file_mends = {});

}  // namespace pamiro::repair
