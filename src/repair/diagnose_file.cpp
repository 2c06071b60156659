// DiagnoseFile in steps:
//  1. No file at the path: -1, nothing shown.
//  2. The header planned from the file's own bytes; too broken to find the
//     records: a message naming the damaged part, -1.
//  3. The encryption gate, up to the accepted password; a refusal gives -1.
//  4. For an encrypted ledger, the plan again with the key, so that records
//     past the count are tested decrypted.
//  5. Before the first write: the ledger must open exclusively for writing, its
//     index must be deletable, and the safety copy is written and read back
//     (a copy that does not give the files back stops the repair here).
//  6. A shifted run of records put back in line (and then the header planned
//     again), the header mends, the old index renamed to its kept name (or,
//     after an interrupted repair, the partial new index deleted), the
//     decryption.
//  7. Whole records of bytes past the counted ones cut from the file
//     (tail_cut.h), then the raw scan (raw_scanner.h) under the process's
//     date convention.
//  8. The closing message, with a line for each header mend, then the number
//     of records repaired.
// Invariant: nothing in the data directory changes before step 5 has passed,
// and every change after it is undone by restoring the safety copy.
// Each refusal is told to the user where it is found and gives -1; a failure
// of the files raises an Error, which ends the user's action with its message.
#include "repair/diagnose_file.h"

#include <limits>
#include <optional>

#include "common/cp949.h"
#include "common/date_convention.h"
#include "common/detail_log.h"
#include "common/error.h"
#include "data/data_set.h"
#include "engine/dbf/dbf_header.h"
#include "platform/path.h"
#include "platform/write_refusal.h"
#include "repair/ledger_index_plan.h"
#include "repair/raw_scanner.h"
#include "repair/realign.h"
#include "repair/repair_report.h"
#include "repair/safety_copy.h"
#include "repair/scan_report.h"
#include "repair/tail_cut.h"
#include "ui/refusal_messages.h"

namespace pamiro::repair {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t cut = platform::LastSeparator(path);
  return cut == std::string::npos ? "." : path.substr(0, cut);
}

}  // namespace

int CurrentLocalYear() { return LocalNow().tm_year + 1900; }

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string HeaderTooBrokenMessage(const std::string& path,
                                   const HeaderPlan& plan) {
  return path +
         " 파일의 헤더가 손상되어 레코드를 찾을 수 없습니다.\r손상된 부분: " +
         plan.damage +
         "\r\r파일은 바꾸지 않았습니다.\r[백업 파일 재생]으로 백업 파일을 "
         "되살릴 수 있습니다.";
}

namespace {

// A failure of the files ends the user's action with its message.
void RaiseOnFailure(const Status& s) {
  if (!s.ok()) throw Error(s.message());
}

// A refused repair's report; the line naming it for the message, or empty.
std::string Refusal(DiagnoseContext& context, const std::string& path,
                    const std::string& message) {
  const std::tm when = context.now ? context.now() : LocalNow();
  return ReportRefusal(context.fs, DirectoryOf(path), path, when, message);
}

// A header too broken to find the records: said, and nothing written.
std::nullopt_t TooBroken(DiagnoseContext& context, const std::string& path,
                         const HeaderPlan& plan) {
  LogDetail(path, plan.detail);
  const std::string message = HeaderTooBrokenMessage(path, plan);
  context.ui.ShowMessage(message + Refusal(context, path, message));
  return std::nullopt;
}

// The header plan and what the encryption gate decided about the file.
struct GatedPlan {
  HeaderPlan plan;
  GateOutcome outcome = GateOutcome::kPlain;
};

// Steps 2 to 4; nullopt when the header is too broken (said to the user) or
// the gate refuses the file.
std::optional<GatedPlan> PlanThroughGate(DiagnoseContext& context,
                                         const std::string& path,
                                         HeaderPlanOptions& options) {
  platform::FileSystem& fs = context.fs;
  auto planned = PlanHeader(fs, path, options);
  RaiseOnFailure(planned.status());
  GatedPlan gated{std::move(*planned)};
  if (!gated.plan.found) return TooBroken(context, path, gated.plan);

  if (context.gate)
    gated.outcome = PassEncryptionGate(*context.gate, path, gated.plan);
  if (gated.outcome == GateOutcome::kRefused) return std::nullopt;
  if (gated.outcome != GateOutcome::kUnlocked) return gated;
  std::string password = context.gate->entered_password;
  if (password.empty()) return gated;
  options.key = crypt::DeriveKey(password);
  WipeSecret(password);
  auto again = PlanHeader(fs, path, options);
  crypt::WipeKey(&*options.key);
  options.key.reset();
  RaiseOnFailure(again.status());
  gated.plan = std::move(*again);
  if (!gated.plan.found) return TooBroken(context, path, gated.plan);
  return gated;
}

// Where the ledger's index stands. An old index kept by an interrupted repair
// holds the tags to make again; the index under its own name is then that
// repair's partial build.
struct IndexSituation {
  std::string index_path;
  std::string kept_path;
  bool resuming = false;
  bool partial = false;
  LedgerIndexPlan index;
};

IndexSituation FindIndex(platform::FileSystem& fs, const std::string& path,
                         const HeaderPlan& plan) {
  IndexSituation at;
  at.index_path = fs.Resolve(platform::WithExtension(path, ".cdx"));
  at.kept_path = KeptIndexPath(at.index_path);
  at.resuming = fs.FileExists(at.kept_path);
  at.partial = at.resuming && fs.FileExists(at.index_path);
  at.index =
      PlanLedgerIndex(fs, at.resuming ? at.kept_path : at.index_path, plan);
  return at;
}

// Step 5, the first check: the ledger opens exclusively for writing; false,
// said to the user with the reason, when it does not.
bool OpensForWriting(DiagnoseContext& context, const std::string& path) {
  const platform::WriteRefusal why =
      platform::WhyFileRefusesWrites(context.fs, path);
  if (why == platform::WriteRefusal::kNone) return true;
  const std::string message = FileRefusalMessage(path, why, "치료를");
  context.ui.ShowMessage(message + Refusal(context, path, message));
  return false;
}

// Step 5: the indexes the repair deletes can be deleted; false, said to the
// user, when one cannot.
bool IndexesDeletable(DiagnoseContext& context, const std::string& path,
                      const IndexSituation& at) {
  std::string held;
  if (at.index.exists && !at.index.deletable) held = at.index.path;
  if (at.partial && !IndexDeletable(context.fs, at.index_path))
    held = at.index_path;
  if (!held.empty()) {
    const std::string message =
        held + " 파일을 지울 수 없어 치료를 시작하지 않았습니다.\r" +
        "(읽기 전용이거나 다른 프로그램이 사용 중입니다.)\r\r" +
        "파일은 바꾸지 않았습니다.";
    context.ui.ShowMessage(message + Refusal(context, path, message));
    return false;
  }
  if (!at.index.kept_back.empty())
    LogDetail(at.index.path,
              "built again from the table: " + at.index.kept_back);
  return true;
}

// Step 5, the last: the safety copy; false, said to the user, when it cannot
// be written.
bool SafetyCopyWritten(DiagnoseContext& context, const std::string& path) {
  SafetyCopyRequest request;
  request.data_dir = DirectoryOf(path);
  request.files.push_back(platform::BaseName(path));
  for (const std::string& name : context.replaced_tables)
    request.files.push_back(name);
  request.when = context.now ? context.now() : LocalNow();
  request.deflate_fault_for_test = context.safety_copy_fault_for_test;
  auto copy = WriteSafetyCopy(context.fs, request);
  if (!copy.ok()) {
    context.ui.ShowMessage(
        "치료 전에 안전 사본을 만들지 못하여 아무 파일도 바꾸지 "
        "않았습니다.\r\r" +
        copy.status().message());
    return false;
  }
  if (context.prep) {
    context.prep->safety_copy = *copy;
    context.prep->when = request.when;
  }
  return true;
}

// Step 6 but the decryption. The old index is kept aside, not deleted, until
// the new one is complete: a repair killed while it builds the new tags finds
// the old ones there.
void MendHeaderAndSetIndexAside(DiagnoseContext& context,
                                const std::string& path, const HeaderPlan& plan,
                                const IndexSituation& at) {
  platform::FileSystem& fs = context.fs;
  Status s = WriteHeaderMends(fs, path, plan);
  RaiseOnFailure(s);
  if (context.prep && plan.changed()) {
    MendList& mends = context.prep->mends;
    mends.SetHeaderBytes(plan.original, plan.mended);
    for (const std::string& line : plan.mends) mends.AddHeaderLine(line);
  }
  if (at.partial) {
    s = fs.RemoveFile(at.index_path);
    RaiseOnFailure(s);
  }
  if (at.index.exists && !at.resuming) {
    s = fs.Rename(at.index.path, at.kept_path);
    RaiseOnFailure(s);
  }
  if (at.index.exists && context.prep) {
    context.prep->ledger_tags = at.index.tags;
    context.prep->kept_index = at.kept_path;
  }
}

// Step 6, before the header mends: a shifted run of records put back in line
// (realign.h), before the decryption, which finds records by their flags. The
// closing message's line for it, if any.
// The mends of the records' placing in the file: lines for the closing
// message, and the realignment for the mend list, joined to it after the scan
// (whose mends come in record order).
struct PlacingMends {
  std::vector<std::string> lines;
  MendList records;
  // False when the header could not be planned again after a realignment:
  // the old count may then end short of the realigned records, and nothing
  // past it is cut.
  bool cut_allowed = true;
};

PlacingMends RealignRecords(DiagnoseContext& context, const std::string& path,
                            const HeaderPlan& plan,
                            const DateConvention& convention) {
  RealignOptions options{convention, context.current_year};
  // The plan moves a header length to where most records fit; after a byte
  // lost or doubled near the start that is the wrong place, and the records
  // before the shift lie at the stated length. That is tried first: it is
  // taken only when records from the first fit there up to one shift.
  HeaderPlan stated = plan;
  stated.header_len = plan.stated_header_len;
  Result<Realignment> done = Realignment{};
  if (stated.header_len != plan.header_len &&
      stated.header_len > engine::kDbfHeaderSize +
                              engine::kDbfDescriptorSize * plan.fields.size())
    done = RealignShiftedRecords(context.fs, path, stated, options);
  RaiseOnFailure(done.status());
  if (!done->done)
    done = RealignShiftedRecords(context.fs, path, plan, options);
  RaiseOnFailure(done.status());
  PlacingMends placing;
  if (!done->done) return placing;
  LogDetail(path, "realigned: " + RealignmentLine(*done));
  placing.lines.push_back(RealignmentLine(*done));
  placing.records.AddRecordMend({MendKind::kRealigned, done->record,
                                 done->edit_at, "", 0, done->deleted,
                                 done->inserted});
  return placing;
}

// Steps 7 and 8.
int ScanAndReport(DiagnoseContext& context, const std::string& path,
                  const HeaderPlan& plan, const DateConvention& convention,
                  PlacingMends placing) {
  std::vector<std::string>& file_mends = placing.lines;
  Result<uint64_t> cut = uint64_t{0};
  if (placing.cut_allowed) {
    cut = CutBytesPastRecords(
        context.fs, path,
        {plan.header_len, plan.record_len, plan.record_count});
  }
  RaiseOnFailure(cut.status());
  if (*cut > 0) {
    file_mends.push_back(BytesCutLine(*cut, plan.record_len));
    if (context.prep) context.prep->mends.AddHeaderLine(file_mends.back());
  }
  ScanOptions scan_options;
  scan_options.convention = convention;
  scan_options.current_year = context.current_year;
  if (context.prep) scan_options.mends = &context.prep->mends;
  auto counts =
      ScanAndRepair(context.fs, path, plan, context.ui.gauge(), scan_options);
  RaiseOnFailure(counts.status());
  if (context.prep)
    context.prep->mends.SetScanSummary(
        {counts->records_fixed, counts->parts_fixed, counts->records_emptied,
         plan.encrypted});
  if (context.prep) context.prep->mends.Merge(std::move(placing.records));
  context.ui.ShowMessage(
      ScanClosingMessage(path, *counts, plan.mends, file_mends));
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  return int(std::min(counts->records_fixed, kMax));
}

}  // namespace

int DiagnoseFile(DiagnoseContext& context, const std::string& path) {
  if (!context.fs.FileExists(path)) return -1;
  (void)TakeLoggedDetail();  // what earlier actions logged is not this repair's
  HeaderPlanOptions options;
  options.convention = ProcessDateConvention();
  options.current_year = context.current_year;
  const std::optional<GatedPlan> gated =
      PlanThroughGate(context, path, options);
  if (!gated) return -1;
  const auto& [gated_plan, outcome] = *gated;

  if (!OpensForWriting(context, path)) return -1;
  const IndexSituation at = FindIndex(context.fs, path, gated_plan);
  if (!IndexesDeletable(context, path, at) || !SafetyCopyWritten(context, path))
    return -1;
  HeaderPlan plan = gated_plan;
  PlacingMends placing =
      RealignRecords(context, path, plan, options.convention);
  if (!placing.lines.empty()) {
    // The records are back at their places: the header is worked out again
    // from them (an encrypted ledger's by its records' flags).
    auto again = PlanHeader(context.fs, path, options);
    RaiseOnFailure(again.status());
    if (again->found) {
      plan = std::move(*again);
    } else {
      placing.cut_allowed = false;
    }
  }
  MendHeaderAndSetIndexAside(context, path, plan, at);
  if (outcome == GateOutcome::kUnlocked && !DecryptLedger(*context.gate, path))
    return -1;
  return ScanAndReport(context, path, plan, options.convention,
                       std::move(placing));
}

int DiagnoseLedger(platform::FileSystem& fs, Ui& ui, LedgerGate& gate,
                   RepairPrep* prep, const std::string& path) {
  DiagnoseContext context{fs, ui,       &gate, CurrentLocalYear(),
                          {}, LocalNow, prep};
  for (const data::AuxTable& table : data::kAuxTables)
    context.replaced_tables.push_back(table.table);
  return DiagnoseFile(context, path);
}

}  // namespace pamiro::repair
