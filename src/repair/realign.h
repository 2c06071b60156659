// A shifted run of records put back in line. A byte lost or doubled in the
// middle of a ledger moves every later record: read at their places, they
// no longer look like records, and the scan would rewrite nearly all of them.
// When the records from some point on look like records again once read up to
// a record length earlier or later, the bytes inside the one broken record at
// that point are deleted (extra bytes) or filled with blanks (missing bytes),
// and every later record is back at its place, unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "common/date_convention.h"
#include "common/status.h"
#include "platform/file_system.h"
#include "repair/header_plan.h"

namespace pamiro::repair {

struct Realignment {
  bool done = false;
  uint64_t record = 0;   // the first record found out of place (1-based)
  int64_t shift = 0;     // > 0: bytes that were extra; < 0: bytes missing
  uint64_t edit_at = 0;  // the file offset of the deletion or insertion
  std::string deleted;   // the bytes deleted there (shift > 0)
  std::string inserted;  // the blanks inserted there (shift < 0)
};

struct RealignOptions {
  DateConvention convention;
  int current_year = 2000;
};

// Looks at the ledger at `path` laid out as `plan` says (header length,
// record length, fields), over every whole record the file holds: the plan's
// count may have been lowered over the shifted run, so the caller plans the
// header again after a realignment. Nothing is read past the last records'
// look when they sit at their places, which is the case of every sound
// ledger. When one shift explains
// the damage - the records before it fit at their places, those after it fit
// shifted, through the last counted record - the file is written anew with the
// shift undone (write-then-rename, platform/file_replacement.h); otherwise
// nothing is written and `done` is false. For an encrypted ledger (read
// before its decryption) a record fits when its flag is an encrypted
// record's flag. An error status when a read or the replacement fails; the
// file is then as it was.
Result<Realignment> RealignShiftedRecords(platform::FileSystem& fs,
                                          const std::string& path,
                                          const HeaderPlan& plan,
                                          const RealignOptions& options);

// The closing message's line for a realignment.
std::string RealignmentLine(const Realignment& done);

}  // namespace pamiro::repair
