// The repair report: what a repair mended, as data first (tables of rows of
// texts), then rendered as one HTML page and written beside the safety copy
// of the same name (backup/repair-YYYYMMDD-HHMMSS.html). A refused repair gets
// a short report of why, with the technical detail a supporter needs. The page
// is plain HTML with inline CSS: no scripts, nothing it loads.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "platform/file_system.h"
#include "repair/mend_list.h"
#include "repair/report_text.h"

namespace pamiro::repair {

struct ReportTable {
  std::string title;
  // Each column's heading; a cell shows it beside its text where the page is
  // too narrow for the table.
  std::vector<std::string> columns;
  std::vector<std::vector<ReportText>> rows;
  std::string note;  // under the title, e.g. how many rows were left out
  // The columns (by index) whose cells are short and never broken: dates,
  // amounts, numbers. Other cells wrap, as a last resort inside a word.
  std::vector<size_t> whole_columns;
};

// The page in the order a household reads it: what happened and what to do
// (the summary, the steps, how to undo, the facts), the tables of what
// changed in their entries, and last, folded away, what a supporter needs.
struct RepairReport {
  std::string title;
  std::vector<std::string> heading;  // one paragraph each
  std::vector<std::string> steps;    // what to do next, in order
  std::vector<std::string> facts;    // the ledger, when, the safety copy
  std::vector<ReportTable> tables;
  // For a supporter, in a closed fold: the header's bytes, the records'
  // placing, the indexes and tables made again, then the detail lines.
  std::vector<ReportTable> supporter_tables;
  std::vector<std::string> detail;  // technical lines for a supporter
  std::string detail_intro;         // what the detail lines are, in words
};

// The columns of the table of entries changed, in order: the ledger's fields
// after the repair, each as "<Korean name> (<field name>)", then the record's
// number and what was changed in it. A ledger field's Korean name is
// LedgerFieldLabel's.
inline constexpr const char* kEntryRecordColumn = "레코드 번호";
inline constexpr const char* kEntryChangesColumn =
    "고친 곳 (원래 값 → 넣은 값)";
inline constexpr const char* kEntriesTitle = "고친 거래";
// What an encrypted ledger's repair leaves to the user, in the closing message
// and in the report.
inline constexpr const char* kStoredWithoutPassword =
    "장부에 걸려 있던 암호를 풀었으므로, 이제 장부는 암호 없이 저장되어 "
    "있습니다. PamiroV2에서 암호를 다시 설정하십시오.";
inline constexpr const char* kEmptiedTitle = "내용이 없어 삭제 표시한 레코드";

// "날짜 (GDATE)" for GDATE and so on; an unknown name as it is.
std::string LedgerFieldLabel(std::string_view name);

// The bytes a record held, in a few words: "00 × 199" for one byte repeated,
// each run for a few runs ("20 × 150, 00 × 49"), otherwise the first bytes
// in hex and the length.
std::string SummarisedBytes(std::string_view bytes);

// A date field's eight digits as "yyyy.mm.dd"; anything else as it is.
std::string ShownDate(std::string_view bytes);
// A number with thousands separators ("13,791", "-1,250.5"); a text that is
// no plain number as it is.
std::string ShownAmount(std::string_view text);

struct RepairReportInput {
  std::string ledger;       // the ledger's path
  std::tm when{};           // when the repair began (the safety copy's time)
  std::string safety_copy;  // the safety copy's path
  const MendList* mends = nullptr;
  std::vector<std::string> detail;
  // The error that ended the repair before its end; empty when it finished.
  std::string stopped;
};

// The report of a finished repair. The summary counts as the scan's closing
// message does ("N 개 레코드의 M 개 부분"). Then the entries changed, one row
// each, sorted by the date the record holds after the repair, then by its
// number; the records marked as holding nothing, consecutive ones with the
// same bytes in one row. For a supporter: the header's mends and bytes, the
// records put back in place, the indexes made again and the auxiliary tables
// created again. A table with no rows is left out, but the last two.
RepairReport BuildRepairReport(const RepairReportInput& input);

// The report of a repair that was refused before anything changed: `reason`
// is the user's message, `detail` the technical lines.
RepairReport BuildRefusalReport(const std::string& ledger, const std::tm& when,
                                const std::string& reason,
                                std::vector<std::string> detail);

// The page: UTF-8 with its charset declared, every text escaped.
std::string RenderReportHtml(const RepairReport& report);

// The report's path for the safety copy at `safety_copy`: ".zip" becomes
// ".html".
std::string ReportPathFor(const std::string& safety_copy);

// The path of a refusal's report:
// <data_dir>/backup/repair-YYYYMMDD-HHMMSS.html.
std::string RefusalReportPath(const std::string& data_dir, const std::tm& when);

// Writes `html` as a new file at `path` (never replacing one: "-2", "-3", ...
// go before ".html" when the name is taken), creating its folder when it is
// missing, and flushes it and its folder. Returns the path written. On
// failure nothing is left behind.
Result<std::string> WriteReportFile(platform::FileSystem& fs,
                                    const std::string& path,
                                    const std::string& html);

// The line the closing message adds: where the report is.
std::string ReportLine(const std::string& report_path);

// Writes the report of a refused repair of `ledger` (with the detail logged
// since the last report) into <data_dir>/backup and returns the line for the
// refusal's message; empty when the report cannot be written.
std::string ReportRefusal(platform::FileSystem& fs, const std::string& data_dir,
                          const std::string& ledger, const std::tm& when,
                          const std::string& message);

}  // namespace pamiro::repair
