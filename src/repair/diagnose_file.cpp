// DiagnoseFile in steps:
//  1. No file at the path: -1, nothing shown.
//  2. The header planned from the file's own bytes; too broken to find the
//     records: a message naming the damaged part, -1.
//  3. The encryption gate, up to the accepted password; a refusal gives -1.
//  4. The layout of the whole file from its records (record_layout.h), an
//     encrypted ledger's read with the key: where every run of records lies,
//     which stretches are damaged, how many records the ledger holds. No
//     layout with evidence: the message that the records cannot be found, -1.
//  5. Before the first write: the ledger must open exclusively for writing, its
//     index must be deletable, and the safety copy is written and read back
//     (a copy that does not give the files back stops the repair here).
//  6. The records put in place by the layout (every shift undone, the bytes
//     after the last record cut), the header mends, the old index renamed to
//     its kept name (or, after an interrupted repair, the partial new index
//     deleted), the decryption.
//  7. The raw scan (raw_scanner.h) under the process's date convention, which
//     marks deleted the records of the damaged stretches that hold nothing.
//  8. The closing message, with a line for each header mend and each record
//     put in place, then the number of records repaired.
// Invariant: nothing in the data directory changes before step 5 has passed,
// and every change after it is undone by restoring the safety copy.
// Each refusal is told to the user where it is found and gives -1; a failure
// of the files raises an Error, which ends the user's action with its message.
#include "repair/diagnose_file.h"

#include <limits>
#include <optional>

#include "common/coding.h"
#include "common/cp949.h"
#include "common/date_convention.h"
#include "common/detail_log.h"
#include "common/error.h"
#include "data/data_set.h"
#include "engine/dbf/dbf_header.h"
#include "platform/path.h"
#include "platform/write_refusal.h"
#include "repair/layout_rewrite.h"
#include "repair/ledger_index_plan.h"
#include "repair/raw_scanner.h"
#include "repair/record_layout.h"
#include "repair/repair_report.h"
#include "repair/safety_copy.h"
#include "repair/scan_report.h"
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
         "\r\r파일은 바꾸지 않았습니다.\r백업 파일이 있으면 "
         "[백업 파일 재생]으로 그 파일을 재생할 수 있습니다.";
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

// The header plan, what the encryption gate decided about the file, and the
// working key of an unlocked ledger (wiped with the struct).
struct GatedPlan {
  HeaderPlan plan;
  GateOutcome outcome = GateOutcome::kPlain;
  std::optional<crypt::Key> key;
  ~GatedPlan() {
    if (key) crypt::WipeKey(&*key);
  }
};

// Steps 2 and 3; false when the header is too broken (said to the user) or
// the gate refuses the file.
bool PlanThroughGate(DiagnoseContext& context, const std::string& path,
                     const HeaderPlanOptions& options, GatedPlan* gated) {
  auto planned = PlanHeader(context.fs, path, options);
  RaiseOnFailure(planned.status());
  gated->plan = std::move(*planned);
  if (!gated->plan.found) return TooBroken(context, path, gated->plan), false;
  if (context.gate)
    gated->outcome = PassEncryptionGate(*context.gate, path, gated->plan);
  if (gated->outcome == GateOutcome::kRefused) return false;
  if (gated->outcome == GateOutcome::kUnlocked &&
      !context.gate->entered_password.empty()) {
    std::string password = context.gate->entered_password;
    gated->key = crypt::DeriveKey(password);
    WipeSecret(password);
  }
  return true;
}

// Step 4. The count the header states is one piece of the evidence; the
// plan's count becomes the layout's. Nullopt when no layout has evidence
// (said to the user).
std::optional<LedgerLayout> LayOut(DiagnoseContext& context,
                                   const std::string& path,
                                   const HeaderPlanOptions& options,
                                   GatedPlan& gated) {
  HeaderPlan& plan = gated.plan;
  auto opened = context.fs.Open(path, platform::Access::kRead,
                                platform::Share::kDenyNone);
  RaiseOnFailure(opened.status());
  auto size = (*opened)->Size();
  RaiseOnFailure(size.status());
  RecordView view(
      plan.fields, plan.record_len,
      {options.convention, context.current_year, plan.encrypted, gated.key});
  const uint64_t stated =
      plan.rebuilt
          ? plan.record_count
          : DecodeLE32(reinterpret_cast<const uint8_t*>(plan.original.data()) +
                       engine::kDbfCountOffset);
  auto layout = LayOutRecords(**opened, *size, view, plan.header_len, stated);
  RaiseOnFailure(layout.status());
  if (!layout->found) {
    plan.damage = "레코드 부분 (대부분 레코드로 읽을 수 없음)";
    plan.detail = "no run of records with evidence of this layout";
    return TooBroken(context, path, plan);
  }
  SetRecordCount(&plan, uint32_t(layout->record_count));
  return std::move(*layout);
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
        "(읽기 전용이거나 다른 프로그램이 사용 중인 것 같습니다.)\r\r" +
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

// Step 6, before the header mends and the decryption, which finds records
// by their flags at their places: the records put in place. The mends of the
// records' placing, for the mend list, join it after the scan (whose mends
// come in record order).
MendList PutInPlace(DiagnoseContext& context, const std::string& path,
                    const LedgerLayout& layout) {
  RaiseOnFailure(PutRecordsInPlace(context.fs, path, layout));
  MendList placing;
  for (const LayoutEdit& e : layout.edits) {
    LogDetail(path, "shift of " + std::to_string(e.shift) + " undone at " +
                        std::to_string(e.at));
    placing.AddRecordMend(
        {MendKind::kRealigned, e.first_moved + 1, e.at, "", 0, e.deleted,
         e.shift < 0 ? std::string(size_t(-e.shift), ' ') : std::string()});
  }
  return placing;
}

// Steps 7 and 8.
int ScanAndReport(DiagnoseContext& context, const std::string& path,
                  const HeaderPlan& plan, const DateConvention& convention,
                  const LedgerLayout& layout, MendList placing) {
  const std::vector<std::string> file_mends = PlacingLines(layout);
  ScanOptions scan_options;
  scan_options.convention = convention;
  scan_options.current_year = context.current_year;
  scan_options.layout = &layout;
  if (context.prep) {
    scan_options.mends = &context.prep->mends;
    // The shifts undone are listed as record mends (PutInPlace); the rest of
    // the placing lines go with the header's.
    for (size_t i = layout.edits.size(); i < file_mends.size(); ++i)
      context.prep->mends.AddHeaderLine(file_mends[i]);
  }
  auto counts =
      ScanAndRepair(context.fs, path, plan, context.ui.gauge(), scan_options);
  RaiseOnFailure(counts.status());
  if (context.prep)
    context.prep->mends.SetScanSummary(
        {counts->records_fixed, counts->parts_fixed, counts->records_emptied,
         plan.encrypted});
  if (context.prep) context.prep->mends.Merge(std::move(placing));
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
  GatedPlan gated;
  if (!PlanThroughGate(context, path, options, &gated)) return -1;
  const std::optional<LedgerLayout> layout =
      LayOut(context, path, options, gated);
  if (!layout) return -1;
  const HeaderPlan& plan = gated.plan;

  if (!OpensForWriting(context, path)) return -1;
  const IndexSituation at = FindIndex(context.fs, path, plan);
  if (!IndexesDeletable(context, path, at) || !SafetyCopyWritten(context, path))
    return -1;
  MendList placing = PutInPlace(context, path, *layout);
  MendHeaderAndSetIndexAside(context, path, plan, at);
  if (gated.outcome == GateOutcome::kUnlocked &&
      !DecryptLedger(*context.gate, path))
    return -1;
  return ScanAndReport(context, path, plan, options.convention, *layout,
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
