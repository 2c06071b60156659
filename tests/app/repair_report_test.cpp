// The repair report of a damaged ledger, end to end through the repair
// button: its rows are checked against the bytes of the safety copy and of the
// repaired ledger, one row per mended field, and the closing message names it.
#include "repair/repair_report.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "common/detail_log.h"
#include "common/error.h"
#include "form_harness.h"
#include "platform/forwarding_file_system.h"
#include "repair/ledger_fields.h"
#include "repair/repair_workflow.h"
#include "support/command_output.h"
#include "support/connections_fixture.h"
#include "support/disk_full_for_decryption.h"
#include "support/reference_ledger.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

using testing::FormHarness;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kLedger = testing::ReferenceLedgerPath();

struct Damage {
  uint32_t record;    // 1-based
  const char* field;  // nullptr: the deletion flag
  std::string bytes;  // put at the field's start
  const char* shown_before;
  const char* shown_written;
};

// Where a ledger field lies in a record (from its flag byte), and its width.
std::pair<int, int> FieldAt(const std::string& name) {
  size_t at = 1;
  for (const repair::KnownField& f : repair::kLedgerFields) {
    if (name == f.name) return {at, f.width};
    at += f.width;
  }
  return {0, 0};
}

const Damage kDamage[] = {
    {5, nullptr, std::string(1, '\0'), "{00}", "(공백)"},
    // 홍, a control byte, then markup and an ampersand.
    {10, "GEORAE", "\xC8\xAB\x07<script>&", "홍{07}<script>&", "???"},
    // 가, then a byte no character starts with.
    {20, "CONT", "\xB0\xA1\xFF", "가{FF}", "???"},
    {30, "MIN", "   12x", "12x", "-1"},
    {40, "GDATE", "2023023x", "2023023x", "(공백)"},
    {40, "MOUT", "1,000", "1,000", "-1"},
};

std::string Damaged() {
  std::string dbf = ReadFile(kLedger);
  dbf[4] = char(300 + 7);  // a count past the records: a header mend
  for (const Damage& d : kDamage) {
    const size_t record =
        testing::kLedgerHeaderLen + (d.record - 1) * testing::kLedgerRecordLen;
    const auto [at, width] = d.field ? FieldAt(d.field) : std::pair{0, 1};
    std::string bytes = d.bytes;
    bytes.resize(width, ' ');  // the whole field
    dbf.replace(record + at, width, bytes);
  }
  return dbf;
}

std::string ZipEntry(const std::string& archive, const char* name) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!z) return "";
  std::string bytes;
  zip_stat_t st;
  if (zip_stat(z, name, 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
      bytes.resize(size_t(st.size));
      if (zip_fread(f, bytes.data(), st.size) != zip_int64_t(st.size))
        bytes.clear();
      zip_fclose(f);
    }
  }
  zip_discard(z);
  return bytes;
}

// A cell's text with the markup undone: a hex byte reads "{XX}".
std::string CellText(std::string html) {
  const std::pair<std::string, std::string> undo[] = {
      {"<span class=\"hex\">", "{"},
      {"</span>", "}"},
      {"<mark>", ""},
      {"</mark>", ""},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#39;", "'"},
      {"&amp;", "&"}};
  for (const auto& [from, to] : undo) {
    for (size_t at; (at = html.find(from)) != std::string::npos;)
      html.replace(at, from.size(), to);
  }
  return html;
}

// The rows of the table under the heading that starts with `title`.
std::vector<std::vector<std::string>> TableRows(const std::string& html,
                                                const std::string& title) {
  std::vector<std::vector<std::string>> rows;
  const size_t start = html.find("<h2>" + title + " (");
  if (start == std::string::npos) return rows;
  const size_t end = html.find("</table>", start);
  for (size_t tr = html.find("<tr><td", start); tr < end;
       tr = html.find("<tr><td", tr + 1)) {
    const size_t row_end = html.find("</tr>", tr);
    std::vector<std::string> cells;
    for (size_t td = html.find("<td", tr); td < row_end;
         td = html.find("<td", td + 1)) {
      const size_t open_end = html.find('>', td) + 1;
      const size_t close = html.find("</td>", td);
      cells.push_back(CellText(html.substr(open_end, close - open_end)));
    }
    rows.push_back(cells);
  }
  return rows;
}

// The lines of a cell, split where the page breaks them.
std::vector<std::string> CellLines(const std::string& cell) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = cell.find("<br>", from)) != std::string::npos;
       from = at + 4)
    lines.push_back(cell.substr(from, at - from));
  lines.push_back(cell.substr(from));
  return lines;
}

// The entries' table: the eight ledger fields, the record, what changed.
constexpr size_t kRecordColumn = repair::kLedgerFieldCount;
constexpr size_t kChangesColumn = kRecordColumn + 1;

std::string Trimmed(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return std::string(bytes);
}

struct Repaired {
  TempDir dir;
  std::vector<std::string> messages;
  std::string copy, report_path, html;
};

void RunRepair(Repaired& r) {
  WriteFile(r.dir.File("main.dbf"), Damaged());
  FormHarness h(r.dir.path());
  h.form.SpeedButton1Click();
  r.messages = h.ui.messages;
  ASSERT_EQ(r.messages.size(), 3u);
  const std::string& done = r.messages[2];
  const size_t at = done.find("보관하였습니다:\r");
  ASSERT_NE(at, std::string::npos) << done;
  const size_t from = at + std::string("보관하였습니다:\r").size();
  r.copy = done.substr(from, done.find('\r', from) - from);
  r.report_path = repair::ReportPathFor(r.copy);
  r.html = ReadFile(r.report_path);
}

TEST(RepairReport, ClosingMessageNamesTheReportBesideTheSafetyCopy) {
  Repaired r;
  RunRepair(r);
  // Records 10, 20, 30 and 40 hold a neutral value now; record 5 had its
  // flag mended only.
  EXPECT_EQ(r.messages[2],
            repair::RepairDoneMessage(r.copy, r.report_path, {4, false}));
  EXPECT_NE(r.messages[2].find("거래 4건을"), std::string::npos);
  EXPECT_NE(r.messages[2].find("보관하였습니다:\r" + r.copy +
                               "\r(치료 전 상태로 되돌리려면 [백업 파일 "
                               "재생]을 누르고 이 파일을 고르십시오.)"),
            std::string::npos)
      << r.messages[2];
  EXPECT_NE(r.messages[2].find("보고서에 적었습니다:\r" + r.report_path),
            std::string::npos);
  EXPECT_TRUE(r.report_path.ends_with(".html"));
  EXPECT_EQ(std::filesystem::path(r.report_path).stem(),
            std::filesystem::path(r.copy).stem());
  EXPECT_NE(r.html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(r.html.find(std::filesystem::path(r.copy).filename().string()),
            std::string::npos);
  EXPECT_NE(r.html.find("[백업 파일 재생]"), std::string::npos);
}

TEST(RepairReport, RowsAreTheMendsOneForOne) {
  Repaired r;
  RunRepair(r);
  const std::string before = ZipEntry(r.copy, "main.dbf");
  const std::string after = ReadFile(r.dir.File("main.dbf"));
  ASSERT_GT(before.size(),
            testing::kLedgerHeaderLen + 300 * testing::kLedgerRecordLen);
  ASSERT_EQ(before.size(), after.size());

  // Every flag or field the bytes show changed, and how it is expected to
  // read before and after.
  std::map<std::pair<uint32_t, std::string>,
           std::pair<std::string, std::string>>
      changed;
  for (uint32_t rec = 1; rec <= 300; ++rec) {
    const size_t at =
        testing::kLedgerHeaderLen + (rec - 1) * testing::kLedgerRecordLen;
    if (before[at] != after[at]) changed[{rec, "-"}] = {};
    for (const repair::KnownField& f : repair::kLedgerFields) {
      const auto [offset, width] = FieldAt(f.name);
      if (before.compare(at + offset, width, after, at + offset, width) != 0)
        changed[{rec, f.name}] = {};
    }
  }
  for (const Damage& d : kDamage)
    changed.at({d.record, d.field ? d.field : "-"}) = {d.shown_before,
                                                       d.shown_written};

  // A change's line names the field as the table's heading does.
  std::map<std::string, std::string> field_of_label = {{"삭제 표시", "-"}};
  for (const repair::KnownField& f : repair::kLedgerFields)
    field_of_label[repair::LedgerFieldLabel(f.name)] = f.name;

  const auto rows = TableRows(r.html, repair::kEntriesTitle);
  std::set<std::pair<uint32_t, std::string>> seen;
  std::string last_date;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), kChangesColumn + 1);
    const uint32_t rec = uint32_t(std::stoul(row[kRecordColumn]));
    SCOPED_TRACE("record " + row[kRecordColumn]);
    for (const std::string& line : CellLines(row[kChangesColumn])) {
      const size_t colon = line.find(": "), arrow = line.find(" → ");
      ASSERT_TRUE(colon != std::string::npos && arrow != std::string::npos)
          << line;
      ASSERT_TRUE(field_of_label.count(line.substr(0, colon))) << line;
      const std::pair<uint32_t, std::string> key{
          rec, field_of_label[line.substr(0, colon)]};
      ASSERT_TRUE(changed.count(key)) << line;
      EXPECT_TRUE(seen.insert(key).second) << "listed twice: " << line;
      EXPECT_EQ(line.substr(colon + 2, arrow - colon - 2), changed[key].first);
      EXPECT_EQ(line.substr(arrow + std::string(" → ").size()),
                changed[key].second);
    }
    // The record's fields as the repaired ledger holds them, in the
    // application's date convention and with thousands separators.
    const size_t at =
        testing::kLedgerHeaderLen + (rec - 1) * testing::kLedgerRecordLen;
    const auto [date_at, date_width] = FieldAt("GDATE");
    const std::string date = Trimmed(after.substr(at + date_at, date_width));
    const bool date_mended = seen.count({rec, "GDATE"}) > 0;
    EXPECT_EQ(row[0], date.empty()
                          ? (date_mended ? "(빈 날짜)" : "")
                          : date.substr(0, 4) + "." + date.substr(4, 2) + "." +
                                date.substr(6, 2));
    const auto [min_at, min_width] = FieldAt("MIN");
    const std::string min = Trimmed(after.substr(at + min_at, min_width));
    EXPECT_EQ(row[6],
              repair::ShownAmount(min.substr(min.find_first_not_of(' '))))
        << "amounts without their leading blanks";
    EXPECT_GE(date, last_date) << "sorted by date";
    last_date = date;
  }
  EXPECT_EQ(seen.size(), changed.size()) << "every change is listed";
}

TEST(RepairReport, HeaderIndexAndAuxTablesMatchTheFiles) {
  Repaired r;
  RunRepair(r);
  const std::string before = ZipEntry(r.copy, "main.dbf");
  const std::string after = ReadFile(r.dir.File("main.dbf"));
  const auto header = TableRows(r.html, "바꾼 헤더 바이트");
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(header[0], (std::vector<std::string>{"4", "33", "2C"}));
  EXPECT_EQ(uint8_t(before[4]), 0x33);
  EXPECT_EQ(uint8_t(after[4]), 0x2C);

  const auto aux = TableRows(r.html, "다시 만든 부속 파일");
  ASSERT_EQ(aux.size(), 6u);
  for (const auto& row : aux) {
    SCOPED_TRACE(row[0]);
    const std::string table = ReadFile(r.dir.File(row[0]));
    ASSERT_GE(table.size(), 8u);
    const uint32_t count = uint8_t(table[4]) | uint8_t(table[5]) << 8 |
                           uint8_t(table[6]) << 16 |
                           uint32_t(uint8_t(table[7])) << 24;
    EXPECT_EQ(row[1], std::to_string(count));
  }
  const auto indexes = TableRows(r.html, "다시 만든 인덱스");
  std::set<std::string> files;
  for (const auto& row : indexes) {
    files.insert(row[0]);
    EXPECT_TRUE(std::filesystem::exists(r.dir.File(row[0]))) << row[0];
  }
  EXPECT_TRUE(files.count("main.cdx") && files.count("georae.cdx") &&
              files.count("tong.cdx"));
}

TEST(RepairReport, SoundLedgerGetsNoReport) {
  TempDir dir;
  WriteFile(dir.File("main.dbf"), ReadFile(kLedger));
  FormHarness h(dir.path());
  h.form.SpeedButton1Click();
  ASSERT_EQ(h.ui.messages.size(), 3u);
  EXPECT_EQ(h.ui.messages[2].find("보고서"), std::string::npos);
  for (const auto& e : std::filesystem::directory_iterator(dir.File("backup")))
    EXPECT_NE(e.path().extension(), ".html") << e.path();
}

// An encrypted ledger whose header count runs past its records: the report of
// its repair holds the header mend, and nowhere the password, in either of its
// encodings.
TEST(RepairReport, EncryptedLedgerReportHoldsNoPassword) {
  const std::string password = "가계부비번";
  const std::string password_cp949 = "\xB0\xA1\xB0\xE8\xBA\xCE\xBA\xF1\xB9\xF8";
  TempDir dir;
  std::string dbf = ReadFile(std::string(PAMIRO_TESTDATA) +
                             "/fixtures/crypt/ledger-korean.dbf");
  dbf[4] = char(uint8_t(dbf[4]) + 40);
  WriteFile(dir.File("main.dbf"), dbf);
  FormHarness h(dir.path());
  h.ui.password_attempts.push_back(password);
  h.form.SpeedButton1Click();
  ASSERT_EQ(h.ui.messages.size(), 3u);
  ASSERT_EQ(h.ui.password_dialogs, 1);
  std::vector<std::string> reports;
  for (const auto& e : std::filesystem::directory_iterator(dir.File("backup")))
    if (e.path().extension() == ".html") reports.push_back(e.path().string());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(h.ui.messages[2].find(reports[0]), std::string::npos);
  const std::string html = ReadFile(reports[0]);
  EXPECT_NE(html.find("레코드 수: "), std::string::npos);
  EXPECT_EQ(html.find(password), std::string::npos);
  EXPECT_EQ(html.find(password_cp949), std::string::npos);
}

// The decryption fails after the safety copy and the header's mend: the
// repair stops, the folder is put back from the copy, and a report beside the
// copy keeps the mend that was written.
TEST(RepairReport, DecryptionFailedAfterTheHeaderMendLeavesAReport) {
  TempDir dir;
  std::string dbf = ReadFile(std::string(PAMIRO_TESTDATA) +
                             "/fixtures/crypt/ledger-ascii.dbf");
  dbf[4] = char(uint8_t(dbf[4]) + 40);
  WriteFile(dir.File("main.dbf"), dbf);
  testing::DiskFullForDecryption fs;
  FormHarness h(dir.path(), fs);
  testing::ScriptedUi& ui = h.ui;
  ui.password_attempts.push_back("gagyebu7");
  h.form.SpeedButton1Click();
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0], "암호 해제 실패!");
  EXPECT_NE(ui.messages[1].find(repair::kRepairNotRun), std::string::npos)
      << ui.messages[1];
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.File("backup")))
    files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].extension(), ".html");
  EXPECT_EQ(files[1].extension(), ".zip");
  EXPECT_EQ(files[0].stem(), files[1].stem());
  const std::string html = ReadFile(files[0].string());
  EXPECT_NE(
      html.find(std::string("오류로 멈추었습니다: ") + repair::kRepairNotRun),
      std::string::npos);
  EXPECT_NE(html.find("레코드 수: 340 → 300"), std::string::npos) << html;
  EXPECT_EQ(html.find("gagyebu7"), std::string::npos);
}

// An error after the safety copy (here the auxiliary tables' creation) ends
// the repair with a box that names the error and the copy; the report beside
// the safety copy keeps what was mended so far, the error and the detail
// logged behind it.
TEST(RepairReport, ErrorAfterTheSafetyCopyLeavesAReportWithItsDetail) {
  TempDir dir;
  testing::ConnectionsFixture tables(dir.path() + "/");
  testing::ScriptedUi ui;
  repair::RepairPrep prep;
  const std::string copy = dir.File("backup/repair-20270102-060312.zip");
  (void)TakeLoggedDetail();
  engine::TTable gate_table("Table1");
  engine::TApollo gate_apollo, creator;
  std::string password;
  // The copy here is no archive: there is no zip component, and nothing is
  // put back.
  repair::RepairContext c{
      ui,
      platform::FileSystem::Default(),
      dir.path(),
      tables.Connections(),
      {gate_table, gate_apollo, password, ui, platform::FileSystem::Default()},
      creator,
      /*zip=*/nullptr,
      &prep};
  c.diagnose_for_test = [&](const std::string&) {
    std::filesystem::create_directories(dir.File("backup"));
    WriteFile(copy, "the safety copy");
    prep.safety_copy = copy;
    prep.mends.AddRecordMend(
        {repair::MendKind::kFlag, 12, 1000, "", 0, "\x01", " "});
    return 1;
  };
  c.rebuild_aux_tables_for_test = [] {
    LogDetail("IDAPI Error : 10027", "a name of 260 bytes exceeds 255");
    throw Error("IDAPI Error : 10027.");
  };
  repair::RunRepair(c);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0], repair::kRegeneratingAux);
  EXPECT_NE(ui.messages[1].find("IDAPI Error : 10027."), std::string::npos)
      << ui.messages[1];
  EXPECT_NE(ui.messages[1].find(copy), std::string::npos) << ui.messages[1];
  const std::string html =
      ReadFile(dir.File("backup/repair-20270102-060312.html"));
  EXPECT_NE(html.find("오류로 멈추었습니다: IDAPI Error : 10027."),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("IDAPI Error : 10027: a name of 260 bytes exceeds 255"),
            std::string::npos);
  const auto rows = TableRows(html, repair::kEntriesTitle);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kRecordColumn], "12");
  EXPECT_EQ(rows[0][kChangesColumn], "삭제 표시: {01} → (공백)");
}

#ifndef _WIN32  // Chromium runs beside the POSIX build; Wine has none

// The report opened in headless Chromium, as a user's browser opens it from
// the backup folder; the screenshot stays in the build tree to be looked at.
TEST(RepairReport, RendersInChromium) {
  Repaired r;
  RunRepair(r);
  const std::string png =
      std::string(PAMIRO_SCREENSHOT_DIR) + "/repair-report.png";
  std::filesystem::remove(png);
  TempDir profile;
  const std::string command =
      std::string(
          "chromium --headless --disable-gpu --no-first-run "
          "--disable-background-networking --disable-component-update "
          "--disable-sync ") +
      (geteuid() == 0 ? "--no-sandbox " : "") +
      "--user-data-dir=" + profile.path() + " --screenshot=" + png +
      " --window-size=1200,900 file://" + r.report_path;
  ASSERT_TRUE(testing::CommandOutput(command)) << command;
  ASSERT_TRUE(std::filesystem::exists(png)) << command;
  // Width, height and how many colours: a page of text and tables has many,
  // a blank or error page few.
  const auto info =
      testing::CommandOutput("identify -format '%w %h %k' " + png);
  ASSERT_TRUE(info);
  int width = 0, height = 0, colours = 0;
  ASSERT_EQ(std::sscanf(info->c_str(), "%d %d %d", &width, &height, &colours),
            3)
      << *info;
  EXPECT_EQ(width, 1200);
  EXPECT_EQ(height, 900);
  EXPECT_GT(colours, 50) << "the page looks empty";
}

#endif  // _WIN32

}  // namespace
}  // namespace pamiro::app
