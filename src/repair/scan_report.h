// The message that closes a ledger scan.
#pragma once

#include <string>
#include <vector>

#include "repair/raw_scanner.h"

namespace pamiro::repair {

// "<path> 파일은 이상없습니다. " when nothing was repaired; otherwise the
// counts and what the bad parts were replaced with, lines broken by "\r". The
// header mends made before the scan follow, one line each.
std::string ScanClosingMessage(
    const std::string& path, const ScanCounts& counts,
    const std::vector<std::string>& header_mends = {});

}  // namespace pamiro::repair
