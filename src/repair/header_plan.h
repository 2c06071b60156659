// The ledger's header made true before the byte scan. A header may lie: a
// record count past the end of a cut file or short of records appended before
// a power cut, a flipped version or type byte, a lost descriptor terminator, a
// header length that does not fit the descriptors. The scan finds the
// records by this plan alone, so the header is worked out first from what the
// file really holds, and only the bytes that are wrong are rewritten.
//
// Evidence, never guesses: a descriptor is restored only when it is one of the
// ledger's own fields (ledger_fields.h), found by its name or, when its name is
// damaged, by its place among the others with that field's type and width,
// and a width that list contradicts is never taken. The records decide the
// layout (layout_evidence.h): every start the damage allows is scored, a
// terminator byte counts only where the widths before it fill a record, and
// records past the count join it only when they are this ledger's records (a
// real date or number, every field passing). A header too broken for that is
// reported, and nothing is written.
//
// The plan's count is a first reading of the header's own numbers, made true
// where the file plainly contradicts them; the layout of the whole file
// (record_layout.h) settles it from every record, and decides whether the
// records give the plan enough evidence to repair the ledger.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/date_convention.h"
#include "common/status.h"
#include "engine/crypt/table_cipher.h"
#include "platform/file_system.h"
#include "repair/field_entry.h"

namespace pamiro::repair {

struct HeaderPlan {
  // False when the records cannot be found; `damage` then names the part of
  // the header that is broken, in the user's words.
  bool found = false;
  std::string damage;
  std::string detail;  // the technical reason, for a supporter

  bool encrypted = false;  // decided from the header's own bytes
  // The header and descriptors were made anew from the ledger's field list
  // (torn_header.h): the bytes found held none of them.
  bool rebuilt = false;
  uint32_t header_len = 0;
  uint32_t stated_header_len = 0;  // as the file's bytes 8 and 9 give it
  uint32_t record_len = 0;
  uint32_t record_count = 0;  // the records the file really holds
  uint64_t file_size = 0;
  // Each descriptor's name, type and width as the engine reads the mended
  // header; the scan lays the records out by these and by the lengths above.
  std::vector<FieldEntry> fields;

  // The header as found and as it should be, bytes [0, size) of the file;
  // they differ exactly where a mend is written. size <= header_len.
  std::string original;
  std::string mended;
  // One line per mend, for the closing message.
  std::vector<std::string> mends;

  bool changed() const { return original != mended; }
};

struct HeaderPlanOptions {
  DateConvention convention;
  int current_year = 2000;
  // The working key of an encrypted ledger: its records past the count are
  // tested after decryption. Without it, such a record's fields are taken as
  // passing (the count is then worked out again once the key is known).
  std::optional<crypt::Key> key;
};

// Reads the ledger at `path` (shared, read-only) and plans its header. An
// error status only when the file cannot be read; a broken header is a plan
// with found == false.
Result<HeaderPlan> PlanHeader(platform::FileSystem& fs, const std::string& path,
                              const HeaderPlanOptions& options);

// The record count of the mended header set to `count` (the layout's), with
// its mend line when it differs from the count the file states.
// REQUIRES: plan->found.
void SetRecordCount(HeaderPlan* plan, uint32_t count);

// Writes the bytes where plan.mended differs from plan.original, each run of
// changed bytes at its own offset, then flushes the file. Never writes at or
// past plan.header_len. REQUIRES: plan.found.
Status WriteHeaderMends(platform::FileSystem& fs, const std::string& path,
                        const HeaderPlan& plan);

}  // namespace pamiro::repair
