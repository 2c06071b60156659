// The raw scan of a DBF table: the file's own bytes, without the table engine.
// Every record's deletion flag and every N, C and D field is tested by the byte
// rules (field_checks.h); what fails is overwritten in place with a neutral
// value. A record in which nothing of the user's is left is marked deleted and
// filled with the neutral values. The records are laid out as the header plan
// (header_plan.h) says; the scan reads no header bytes of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/date_convention.h"
#include "common/status.h"
#include "platform/file_system.h"
#include "repair/header_plan.h"
#include "repair/mend_list.h"
#include "repair/record_layout.h"
#include "ui/ui.h"

namespace pamiro::repair {

struct ScanCounts {
  // Records in which at least one repair was written.
  int64_t records_fixed = 0;
  // Repairs written: a flag or a field counts one each.
  int64_t parts_fixed = 0;
  // Of records_fixed, those that held nothing of the user's: marked deleted
  // and filled with the neutral values (empty_record_rule.h).
  int64_t records_emptied = 0;
};

struct ScanOptions {
  DateConvention convention;
  int current_year = 2000;
  // Records are read in blocks of about this size.
  size_t block_bytes = 4 << 20;
  // When set, every mend written is added to it, with the record's bytes
  // after its repair, and the record layout is set.
  MendList* mends = nullptr;
  // The layout of the file (record_layout.h), when known: a record of one of
  // its damaged stretches is marked deleted and filled with the neutral values
  // unless it shows an entry of the user's (record_view.h) or is blank, while
  // a record of a run is never taken for nothing. Without it, a failing
  // record that holds nothing of the user's (empty_record_rule.h) is.
  const LedgerLayout* layout = nullptr;
};

// Opens `path` exclusively for reading and writing, scans and repairs the
// records as `plan` lays them out (header length, record length, count and
// fields: the plan's header as written to the file), and closes the file. The
// records are taken as plain whatever `plan.encrypted` says: an encrypted
// ledger is scanned after its decryption. Records and fields that do not lie
// wholly inside the file, records that would start inside the plan's header
// or descriptors, and fields past a record's length are never written; a plan
// without a record length (one that did not find the records) scans nothing.
// The gauge's maximum becomes the number of records scanned and its progress
// follows the record number.
// When the exclusive open fails, a status whose message is "Cannot open file
// <path>" (of the kind the file system reported: InUse, NotFound or IOError);
// nothing is written then. On a read or write failure mid-scan, that failure's
// status; the repairs written before it stay written. A large file is scanned
// in blocks on two threads: a failure there is that of the earliest block that
// failed, and repairs the other thread wrote in later blocks stay written too.
Result<ScanCounts> ScanAndRepair(platform::FileSystem& fs,
                                 const std::string& path,
                                 const HeaderPlan& plan, Gauge& gauge,
                                 const ScanOptions& options);

}  // namespace pamiro::repair
