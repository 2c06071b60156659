// The message that closes a ledger scan.
#pragma once

#include <string>

#include "repair/raw_scanner.h"

namespace pamiro::repair {

// "<path> 파일은 이상없습니다. " when nothing was repaired; otherwise the counts
// and what the bad parts were replaced with, lines broken by "\r".
std::string ScanClosingMessage(const std::string& path, const ScanCounts& counts);

}  // namespace pamiro::repair
