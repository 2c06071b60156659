// The repair, in the order it takes its steps. The button is disabled; the
// ledger is diagnosed and repaired byte by byte (DiagnoseFile: the header
// planned, the encryption gate passed, the safety copy made, the header
// mended, the ledger decrypted and scanned); below 0 the repair ends with
// "파일 진단/치료를 실행하지 못하였습니다." and the button back. Otherwise,
// after "이어서 부속파일을 재생성합니다.", the auxiliary tables are created
// again, the seven connections opened, the ledger's tags made again (or its
// standard ones created) and the lookups' tags prepared, the ledger walked
// in gdate order refilling the lookups, the connections closed (each table
// and index flushed to the disk as it closes) and the old index deleted, the
// data folder flushed; the button comes back and the closing message names
// the safety copy and the report.
// A step that fails once the safety copy is written - an error, or the
// diagnosis giving up after its copy - puts the tables back from the copy
// (repair_rollback.h).
#include "repair/repair_workflow.h"

#include <exception>
#include <vector>

#include "common/detail_log.h"
#include "common/error.h"
#include "data/aux_tables.h"
#include "data/data_set.h"
#include "data/prepare_indexes.h"
#include "data/rebuild_lookups.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "repair/repair_report.h"
#include "repair/repair_rollback.h"
#include "repair/safety_copy.h"

namespace pamiro::repair {
namespace {

// Ledger records walked between two looks at the tags built beside the walk.
constexpr int64_t kTagBuildCheckEvery = 4096;

// The indexes made again and the auxiliary tables with the values each
// received, added to the repair's mends. REQUIRES: the tables still open.
void NoteRebuilt(RepairContext& c, const std::vector<data::MadeIndex>& made) {
  MendList& mends = c.prep->mends;
  // Old tags that did not read are made as the standard ones, which the
  // indexes made below list.
  if (!c.prep->kept_index.empty() && !c.prep->ledger_tags.empty()) {
    IndexRebuilt ledger{data::kLedgerIndex, {}};
    for (const cdx::TagInfo& tag : c.prep->ledger_tags)
      ledger.tags.push_back(tag.name);
    mends.AddIndexRebuilt(std::move(ledger));
  }
  for (const data::MadeIndex& index : made)
    mends.AddIndexRebuilt({index.file, index.tags});
  for (size_t i = 0; i < std::size(data::kAuxTables); ++i) {
    const data::Connection& connection =
        data::AuxConnection(c.connections, data::AuxTableNumber(i));
    mends.AddAuxTable({data::kAuxTables[i].table, connection.apollo.Count()});
  }
}

// The repair report beside the safety copy; its path, or empty when nothing
// was mended or the report cannot be written. With `stopped`, the report of a
// repair that an error ended after its safety copy, written whatever it holds.
std::string WriteRepairReport(RepairContext& c,
                              const std::string& stopped = "") {
  if (!c.prep || c.prep->safety_copy.empty()) return "";
  if (stopped.empty() && c.prep->mends.empty()) return "";
  RepairReportInput input;
  input.stopped = stopped;
  input.ledger = platform::JoinPath(c.data_dir, data::kLedgerTable);
  input.when = c.prep->when;
  input.safety_copy = c.prep->safety_copy;
  input.mends = &c.prep->mends;
  input.detail = TakeLoggedDetail();
  auto written = WriteReportFile(c.fs, ReportPathFor(c.prep->safety_copy),
                                 RenderReportHtml(BuildRepairReport(input)));
  return written.ok() ? *written : "";
}

// The connections open, the ledger's own tags made again when the diagnosis
// kept their definitions, the auxiliary tags prepared.
void OpenAndIndex(RepairContext& c, std::vector<data::MadeIndex>* made) {
  data::DataConnections& d = c.connections;
  d.ledger.table.Open();
  d.ledger.apollo.SetOrder(d.ledger.apollo.TagArea("gdate"));
  for (data::Connection* aux :
       {&d.georae, &d.type, &d.cont, &d.who, &d.state, &d.tong}) {
    aux->table.Open();
  }
  // The kept definitions in their order: those up to gdate, the walk's
  // order, built here; the rest beside the walk, each written when ready.
  if (c.prep && !c.prep->kept_index.empty())
    data::MakeLedgerTags(d.ledger, c.prep->ledger_tags, /*rest_beside=*/true);
  // The ledger's tags but gdate are built on another core while the walk
  // below, which needs only gdate, goes on; each is written as soon as its
  // keys are sorted.
  data::PrepareIndexes(d, c.fs, c.data_dir, /*ledger_tags_beside=*/true, made);
}

// The ledger walked from its first record in gdate order, each record's values
// added to the lookups, the bar following the walk.
void WalkLedger(RepairContext& c) {
  data::DataConnections& d = c.connections;
  d.ledger.table.First();
  Gauge& gauge = c.ui.gauge();
  gauge.SetMaxValue(d.ledger.apollo.Count());
  int64_t walked = 0;
  while (!d.ledger.table.Eof()) {
    data::RebuildLookups(d);
    gauge.SetProgress(++walked);
    if (walked % kTagBuildCheckEvery == 0)
      d.ledger.apollo.FinishTagBuilds(false);
    d.ledger.table.Next();
  }
  d.ledger.apollo.FinishTagBuilds(true);
  gauge.SetProgress(gauge.MaxValue());
}

// The names the repair made, replaced and deleted in the data folder, flushed
// to the disk once the last of them is done; the files themselves were
// flushed as they were finished (the scan's, and each table and index as it
// closed). Raises on failure: the repair is then not done, and is undone,
// the ledger's old index still there to be given back.
void FlushDataFolder(RepairContext& c) {
  Status s = c.fs.SyncDirectory(c.data_dir);
  if (!s.ok()) throw Error(s.message());
}

// The ledger's old index deleted, and the folder flushed again for it. All
// that a failure of either can cost is the old index coming back under its
// put-aside name, where it harms nothing: the repair is done all the same.
void DropKeptIndex(RepairContext& c) {
  const std::string& kept = c.prep->kept_index;
  if (!c.fs.RemoveFile(kept).ok()) return;
  Status s = c.fs.SyncDirectory(c.data_dir);
  if (!s.ok()) LogDetail(kept, "deleted, but not flushed: " + s.message());
}

bool CopyWritten(const RepairContext& c) {
  return c.prep && !c.prep->safety_copy.empty();
}

int Diagnose(RepairContext& c) {
  const std::string ledger = platform::JoinPath(c.data_dir, data::kLedgerTable);
  if (c.diagnose_for_test) return c.diagnose_for_test(ledger);
  return DiagnoseLedger(c.fs, c.ui, c.gate, c.prep, ledger);
}

void RebuildAuxTables(RepairContext& c) {
  if (c.rebuild_aux_tables_for_test) return c.rebuild_aux_tables_for_test();
  data::RebuildAuxTables(c.fs, c.data_dir, c.creator);
}

// False when the diagnosis gave up after its safety copy was written, so that
// the folder must be put back; true when the repair ended, finished or
// refused before its first write.
bool RunSteps(RepairContext& c) {
  if (Diagnose(c) < 0) {
    if (CopyWritten(c)) return false;
    c.ui.ShowMessage(kRepairNotRun);
    c.ui.SetButtonEnabled(Button::kRepair, true);
    return true;
  }
  c.ui.ShowMessage(kRegeneratingAux);
  RebuildAuxTables(c);
  std::vector<data::MadeIndex> made;
  OpenAndIndex(c, &made);
  WalkLedger(c);
  if (c.prep) NoteRebuilt(c, made);
  for (data::Connection* conn : data::InCloseOrder(c.connections)) {
    if (conn->table.Active()) conn->table.Close();
  }
  FlushDataFolder(c);
  // The new index is complete and on the disk: the old one is no longer
  // needed.
  if (c.prep && !c.prep->kept_index.empty()) DropKeptIndex(c);
  const std::string report = WriteRepairReport(c);
  c.ui.SetButtonEnabled(Button::kRepair, true);
  c.ui.ShowMessage(c.prep ? RepairDoneMessage(c.prep->safety_copy, report,
                                              LeftToDoAfter(c.prep->mends))
                          : RepairDoneMessage(""));
  return true;
}

}  // namespace

void RunRepair(RepairContext& c) {
  c.ui.SetButtonEnabled(Button::kRepair, false);
  // Before anything is written: which of the tables there are.
  std::vector<std::string> tables_before;
  for (const char* table : data::kDataSetTables) {
    if (c.fs.FileExists(platform::JoinPath(c.data_dir, table)))
      tables_before.push_back(table);
  }
  std::string failure = kRepairNotRun;
  try {
    if (RunSteps(c)) return;
  } catch (const std::exception& e) {
    if (!CopyWritten(c)) throw;  // nothing was written yet
    failure = e.what();
  }
  // The report keeps what was mended before the failure and the detail
  // behind it, beside the safety copy the tables now come back from.
  (void)WriteRepairReport(c, failure);
  if (PutBackAfterFailure(c, tables_before, failure))
    c.ui.SetButtonEnabled(Button::kRepair, true);
}

LeftToDo LeftToDoAfter(const MendList& mends) {
  LeftToDo left;
  left.entries_to_correct = mends.entries_with_neutral_values();
  left.decrypted = mends.scan_summary() && mends.scan_summary()->decrypted;
  return left;
}

std::string RepairDoneMessage(const std::string& safety_copy,
                              const std::string& report, const LeftToDo& left) {
  std::string text = kRepairDone;
  if (left.entries_to_correct > 0) {
    text += "\r\r재계산하기 전에 PamiroV2에서 ???, -1, 빈 날짜가 들어간 거래 " +
            std::to_string(left.entries_to_correct) +
            "건을 원래 내용으로 고치십시오. 그대로 두면 -1도 합계에 "
            "들어갑니다.";
  }
  if (left.decrypted) {
    text += std::string("\r\r") + kStoredWithoutPassword;
  }
  if (safety_copy.empty()) return text;
  text += "\r\r치료 전의 파일은 안전 사본에 보관하였습니다:\r" + safety_copy +
          "\r(치료 전 상태로 되돌리려면 [백업 파일 재생]을 누르고 이 파일을 "
          "고르십시오.)";
  if (!report.empty()) text += ReportLine(report);
  return text;
}

}  // namespace pamiro::repair
