// The layout of a ledger file, worked out once from its records before
// anything is written. The file is laid out as runs of records on the record
// grid, with damaged stretches between them: a run is records that fit the
// record view (record_view.h) one record length apart; where the grid stops
// fitting, every byte offset of the damaged stretch is tried as the start of
// the next run, and the first start that anchors a run (a record with a real
// date and right-aligned numbers, and a fitting record after it) is taken.
// The distance between the runs says how many records the stretch held and
// how many bytes were lost or doubled in it; the edit that undoes the shift is
// placed inside the stretch where the records around it read best, so every
// later record is back at the place it had before the damage.
//
// The header's own count is one piece of evidence: records past it are
// judged one by one like the others, and only a trailing stretch that holds no
// record of this ledger (zeros, junk, another table, blanks past the count)
// is left out, and cut at the end of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/file_system.h"
#include "repair/record_view.h"

namespace pamiro::repair {

// Records [slot, slot + count) of the repaired ledger (0-based), found whole
// at `offset` of the damaged file, one record length apart.
struct RecordRun {
  uint64_t offset = 0;
  uint64_t slot = 0;
  uint64_t count = 0;
};

// Records [slot, slot + count) of the repaired ledger that lie in a damaged
// stretch: each is mended when it still shows an entry of the user's, and
// marked deleted when it does not.
struct DamagedStretch {
  uint64_t slot = 0;
  uint64_t count = 0;
};

// Bytes lost or doubled inside a damaged stretch, undone at `at` (an offset of
// the damaged file): `shift` > 0 bytes deleted there (they were extra), or
// -shift blanks inserted (they were lost). `first_moved` is the first record
// (0-based) that the edit puts back at its place.
struct LayoutEdit {
  uint64_t at = 0;
  int64_t shift = 0;
  uint64_t first_moved = 0;
  std::string deleted;
};

struct LedgerLayout {
  // False when no record of this ledger was found anywhere, or when the
  // damaged stretches hold more records than the runs (junk_records): no
  // layout has evidence, and the repair refuses.
  bool found = false;
  uint64_t header_len = 0;
  uint32_t record_len = 0;
  uint64_t file_size = 0;
  uint64_t stated_count = 0;
  // The records of the repaired ledger.
  uint64_t record_count = 0;
  // Where the last of them ends in the damaged file.
  uint64_t records_end = 0;
  std::vector<RecordRun> runs;
  std::vector<DamagedStretch> damaged;
  std::vector<LayoutEdit> edits;
  // Records of the damaged stretches that are not fill (zeros, 0xFF: bytes
  // all alike, which are no evidence against a layout): when they outnumber
  // the records of the runs, the layout is not found (under a wrong layout
  // most records fail).
  uint64_t junk_records = 0;

  // The file must be written anew (a shift is undone).
  bool Rewrites() const { return !edits.empty(); }
  // Bytes after the records that hold no record: cut when at least a record
  // length of them lies there (a shorter partial record stays).
  uint64_t TailBytes() const { return file_size - records_end; }
  bool CutsTail() const { return TailBytes() >= record_len; }
  // The damaged stretch record `slot` (0-based) lies in, or null.
  const DamagedStretch* StretchOf(uint64_t slot) const;
  bool IsDamaged(uint64_t slot) const { return StretchOf(slot) != nullptr; }
  // Records past the header's count that joined it.
  uint64_t Joined() const {
    return record_count > stated_count ? record_count - stated_count : 0;
  }
};

// Lays out the file `file` of `size` bytes whose records start at
// `header_len`, as `view` reads records; `stated_count` is the header's count.
// An error status only when the file cannot be read.
Result<LedgerLayout> LayOutRecords(platform::File& file, uint64_t size,
                                   const RecordView& view, uint64_t header_len,
                                   uint64_t stated_count);

}  // namespace pamiro::repair
