// The ledger put back in order by its layout (record_layout.h), after the
// safety copy holds it: every shift undone inside its damaged stretch, so each
// later record is back at its place, and the bytes after the last record that
// hold no record cut behind an end marker. When a shift is undone the file is
// written anew and renamed over the ledger (one crash-safe step); otherwise
// only the end is cut, in place.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "platform/file_system.h"
#include "repair/record_layout.h"

namespace pamiro::repair {

// Applies `layout` to the ledger at `path` (the layout of its current
// bytes). Nothing is written when the layout neither rewrites nor cuts. An
// error status when a read, the replacement or the cut fails; after a failed
// replacement the file is as it was.
Status PutRecordsInPlace(platform::FileSystem& fs, const std::string& path,
                         const LedgerLayout& layout);

// The closing message's lines for what PutRecordsInPlace did: each shift
// undone, the records past the header's count that joined it, and the bytes
// cut from the end.
std::vector<std::string> PlacingLines(const LedgerLayout& layout);

}  // namespace pamiro::repair
