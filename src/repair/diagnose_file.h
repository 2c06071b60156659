// DiagnoseFile: the ledger's byte-level diagnosis behind the repair button. The
// file is tested for existence, its header planned from its own bytes, passed
// through the encryption gate, laid out as runs of records from their own
// evidence, copied to a safety ZIP, its records put back at their places, its
// header mended, decrypted, scanned and repaired in place, and the outcome is
// reported in a message box (diagnose_file.cpp gives the steps).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "engine/cdx/index_file.h"
#include "platform/file_system.h"
#include "repair/encryption_gate.h"
#include "repair/header_plan.h"
#include "repair/mend_list.h"
#include "ui/ui.h"

namespace pamiro::repair {

// What the diagnosis leaves for the rest of the repair.
struct RepairPrep {
  // The ZIP written before the first change; empty when none. `when` is the
  // time that names it.
  std::string safety_copy;
  std::tm when{};
  // What the header mends and the scan wrote; the rest of the repair adds the
  // indexes and auxiliary tables it makes again.
  MendList mends;
  // The ledger's old index under its kept name (ledger_index_plan.h); empty
  // when the ledger had none. When set, the index's tags are made again once
  // the ledger is open (empty tags: the standard ones), and the kept file is
  // deleted once the new index is complete and closed.
  std::string kept_index;
  std::vector<cdx::TagInfo> ledger_tags;
};

struct DiagnoseContext {
  platform::FileSystem& fs;
  Ui& ui;
  // The encryption gate (encryption_gate.h); null: every file is taken as
  // plain.
  LedgerGate* gate = nullptr;
  // The year of the local date, for two-number dates and two-digit years.
  int current_year;
  // The bare names of the tables besides the ledger that the whole repair will
  // replace; the safety copy holds them with the ledger.
  std::vector<std::string> replaced_tables;
  // Local date and time, which names the safety copy.
  std::function<std::tm()> now;
  RepairPrep* prep = nullptr;  // filled when given
  // Tests only: the safety copy's broken encoder
  // (SafetyCopyRequest::deflate_fault_for_test). The tool never sets it.
  std::function<void(const std::string& name, uint64_t offset, uint8_t* bytes,
                     size_t n)>
      safety_copy_fault_for_test = {};
};

// Returns -1 when the file is missing, its header is too broken to find the
// records, the gate refuses it, it cannot be opened exclusively for reading
// and writing (held, read-only, access denied), the safety copy cannot be
// written, its index cannot be deleted or the decryption fails: each of these
// shows its message (but a missing file) and changes nothing; a header too
// broken and an index that cannot be deleted also write a short report of
// why into the backup folder (repair_report.h), named in the message.
// Otherwise the number of records repaired; the mends go to context.prep's
// list when given.
int DiagnoseFile(DiagnoseContext& context, const std::string& path);

// DiagnoseFile as the repair button runs it: through `gate`, this year, the
// six auxiliary tables in the safety copy beside the ledger, named by the
// local time.
int DiagnoseLedger(platform::FileSystem& fs, Ui& ui, LedgerGate& gate,
                   RepairPrep* prep, const std::string& path);

// The year of the local date, and the local date and time.
int CurrentLocalYear();
std::tm LocalNow();

// The message for a header too broken to find the records.
std::string HeaderTooBrokenMessage(const std::string& path,
                                   const HeaderPlan& plan);

}  // namespace pamiro::repair
