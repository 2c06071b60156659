// The repair report: what a repair mended, as data first (tables of rows of
// texts), then rendered as one HTML page and written beside the safety copy
// of the same name (backup/repair-YYYYMMDD-HHMMSS.html). A refused repair gets
// a short report of why, with the technical detail a supporter needs. The page
// is plain HTML with inline CSS: no scripts, nothing it loads.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/file_system.h"
#include "repair/mend_list.h"
#include "repair/report_text.h"

namespace pamiro::repair {

struct ReportTable {
  std::string title;
  std::vector<std::string> columns;
  std::vector<std::vector<ReportText>> rows;
  std::string note;  // under the title, e.g. how many rows were left out
};

struct RepairReport {
  std::string title;
  std::vector<std::string> heading;  // one paragraph each
  std::vector<ReportTable> tables;
  std::vector<std::string> detail;  // technical lines for a supporter
};

// The columns of the mended records' table, in order: the record, the field,
// its type, the bytes before and written, then the record's ledger fields
// after the repair (kLedgerFields' names).
inline constexpr const char* kMendColumns[] = {"레코드", "항목", "형식",
                                               "수정 전", "수정 후"};

struct RepairReportInput {
  std::string ledger;       // the ledger's path
  std::tm when{};           // when the repair began (the safety copy's time)
  std::string safety_copy;  // the safety copy's path
  const MendList* mends = nullptr;
  std::vector<std::string> detail;
  // The error that ended the repair before its end; empty when it finished.
  std::string stopped;
};

// The report of a finished repair: the heading, then the tables of header
// mends, mended records (sorted by the record's date, then its number),
// records marked as holding nothing, indexes made again and auxiliary tables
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
