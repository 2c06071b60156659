// The repair report's texts and page: ledger bytes decoded as code page 949
// with the undecodable bytes in hex, every ledger text escaped, nothing on the
// page that runs or loads, and the mended records in date order.
#include "repair/repair_report.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "support/temp_dir.h"

namespace pamiro::repair {
namespace {

struct DecodeCase {
  const char* label;
  std::string bytes;
  ReportText expected;
};

class DecodeLedgerBytesTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeLedgerBytesTest, DecodesWhatDecodesAndShowsTheRestInHex) {
  EXPECT_EQ(DecodeLedgerBytes(GetParam().bytes), GetParam().expected);
}

const DecodeCase kDecodeCases[] = {
    {"blank", "     ", {}},
    {"ascii, trailing blanks dropped", "KT  ", {{false, "KT"}}},
    {"Korean", "\xC8\xAB\xB1\xE6\xB5\xBF", {{false, "홍길동"}}},
    {"an extension syllable", "\x8C\x63", {{false, "똠"}}},
    {"a control byte between characters",
     "\xC8\xAB\x07\xB1\xE6",
     {{false, "홍"}, {true, "07"}, {false, "길"}}},
    {"a lone lead byte at the end", "ab\xC8", {{false, "ab"}, {true, "C8"}}},
    {"a lead byte before a blank", "\xC8 x", {{true, "C8"}, {false, " x"}}},
    {"bytes no character uses",
     "\x80\xFF\xFF",
     {{true, "80"}, {true, "FF"}, {true, "FF"}}},
    {"zero fill",
     std::string(3, '\0'),
     {{true, "00"}, {true, "00"}, {true, "00"}}},
    {"markup stays text here", "<b>&", {{false, "<b>&"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeLedgerBytesTest,
                         ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p; ++p)
                             name += std::isalnum(uint8_t(*p)) ? *p : '_';
                           return name;
                         });

TEST(EscapeHtml, EscapesEveryMarkupCharacter) {
  EXPECT_EQ(EscapeHtml("<script>alert('x')</script> & \"q\""),
            "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; "
            "&quot;q&quot;");
  EXPECT_EQ(EscapeHtml("홍길동 &amp;"), "홍길동 &amp;amp;");
}

// A list with one mended C field per record, the record's date and text given.
MendList ListOf(
    std::vector<std::tuple<uint64_t, std::string, std::string>> records) {
  MendList list;
  list.SetFields({{"GDATE", 'D', 1, 8}, {"GEORAE", 'C', 9, 30}});
  for (const auto& [number, date, georae] : records) {
    std::string after = " " + date + "???";
    after.resize(39, ' ');
    list.AddRecordMend({MendKind::kField, number, 1000 + number, "GEORAE", 'C',
                        georae, "???"});
    list.SetRecordAfter(number, after);
  }
  return list;
}

std::string Rendered(const MendList& list) {
  RepairReportInput input;
  input.ledger = "C:\\PamiroV2\\main.dbf";
  input.when.tm_year = 127;
  input.safety_copy = "C:\\PamiroV2\\backup\\repair-20270102-060312.zip";
  input.mends = &list;
  input.detail = {"IDAPI Error : 10026: <detail> & more"};
  return RenderReportHtml(BuildRepairReport(input));
}

TEST(RepairReportPage, LedgerTextIsEscapedAndNothingRunsOrLoads) {
  const std::string html =
      Rendered(ListOf({{7, "20240105", "<script>alert(1)</script>&\x07"}}));
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;&amp;"
                      "<span class=\"hex\">07</span>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("&lt;detail&gt; &amp; more"), std::string::npos);
  for (const char* banned :
       {"<script", "src=", "href=", "http:", "https:", "@import", "url("}) {
    EXPECT_EQ(html.find(banned), std::string::npos) << banned;
  }
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("<meta name=\"viewport\""), std::string::npos);
  EXPECT_NE(html.find("word-break:keep-all"), std::string::npos);
  EXPECT_NE(html.find("@media print"), std::string::npos);
  EXPECT_NE(html.find("repair-20270102-060312.zip 파일을 고르십시오"),
            std::string::npos);
}

const ReportTable* TableTitled(const RepairReport& report,
                               const std::string& title) {
  for (const ReportTable& t : report.tables)
    if (t.title == title) return &t;
  for (const ReportTable& t : report.supporter_tables)
    if (t.title == title) return &t;
  return nullptr;
}

// The columns of the entries' table: the eight ledger fields, the record's
// number, what was changed.
constexpr size_t kRecordColumn = 8;
constexpr size_t kChangesColumn = 9;

TEST(RepairReportPage, EntriesSortByDateThenRecordInTheLedgersColumns) {
  const MendList list = ListOf({{3, "20240301", "c"},
                                {1, "20240501", "a"},
                                {9, "20240101", "i"},
                                {2, "20240301", "b"},
                                {5, "        ", "e"}});
  const RepairReport report =
      BuildRepairReport({"main.dbf", {}, "x.zip", &list, {}, {}});
  const ReportTable* entries = TableTitled(report, kEntriesTitle);
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->columns.size(), kChangesColumn + 1);
  EXPECT_EQ(entries->columns[0], "날짜 (GDATE)");
  EXPECT_EQ(entries->columns[7], "지출 (MOUT)");
  std::vector<std::string> order;
  for (const auto& row : entries->rows)
    order.push_back(row[kRecordColumn][0].text);
  EXPECT_EQ(order, (std::vector<std::string>{"5", "9", "2", "3", "1"}));
  EXPECT_EQ(entries->rows[1][0], PlainText("2024.01.01"));
  EXPECT_TRUE(entries->rows[0][0].empty()) << "a blank date it always had";
  // The mended text is marked where the entry shows it.
  ASSERT_EQ(entries->rows[1][1].size(), 1u);
  EXPECT_TRUE(entries->rows[1][1][0].neutral);
  EXPECT_EQ(entries->rows[1][1][0].text, "???");
  EXPECT_EQ(entries->rows[1][kChangesColumn],
            (ReportText{{false, "거래처 (GEORAE): "},
                        {false, "i"},
                        {false, " → "},
                        {false, "???"}}));
}

TEST(RepairReportPage, MendsPastTheBoundAreCountedInTheNote) {
  MendList list(2);
  for (uint64_t r = 1; r <= 5; ++r)
    list.AddRecordMend({MendKind::kFlag, r, r * 100, "", 0, "x", " "});
  list.SetScanSummary({5, 5, 0, false});
  const RepairReport report =
      BuildRepairReport({"main.dbf", {}, "x.zip", &list, {}, {}});
  ASSERT_FALSE(report.tables.empty());
  EXPECT_EQ(report.tables[0].rows.size(), 2u);
  EXPECT_NE(report.tables[0].note.find("나머지 3 개"), std::string::npos);
  EXPECT_NE(report.heading[0].find("5 개 레코드의 5 개 부분을 수정하였습니다"),
            std::string::npos)
      << report.heading[0];
  EXPECT_NE(report.heading[1].find("거래 5건은 삭제 표시만"), std::string::npos)
      << report.heading[1];
}

// The summary counts as the closing message of the scan does, says what is
// left to do in order, and never says "0 개" of a repair that mended the
// header alone.
TEST(RepairReportPage, SummaryCountsAsTheScanAndSaysWhatIsLeft) {
  struct Case {
    const char* label;
    ScanSummary scan;
    bool field_mend;
    const char* said;
    size_t steps;
  };
  const Case cases[] = {
      {"header only", {0, 0, 0, false}, false, "레코드에는 이상이 없었고", 2},
      {"records", {3, 11, 1, false}, true, "3 개 레코드의 11 개 부분", 3},
      {"encrypted", {3, 11, 1, true}, true, "3 개 레코드의 11 개 부분", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MendList list;
    list.AddHeaderLine("레코드 수: 307 → 300");
    list.SetHeaderBytes("\x03\x33", "\x03\x2C");
    if (c.field_mend)
      list.AddRecordMend({MendKind::kField, 4, 900, "MIN", 'N', "1,0", "-1"});
    list.SetScanSummary(c.scan);
    const RepairReport report =
        BuildRepairReport({"main.dbf", {}, "x.zip", &list, {}, {}});
    EXPECT_NE(report.heading[0].find(c.said), std::string::npos)
        << report.heading[0];
    const std::string html = RenderReportHtml(report);
    EXPECT_EQ(html.find(" 0 개"), std::string::npos);
    ASSERT_EQ(report.steps.size(), c.steps);
    EXPECT_NE(report.steps[c.field_mend ? 2 : 1].find("[수입/지출합 재계산]"),
              std::string::npos);
    if (c.field_mend)
      EXPECT_NE(report.steps[1].find("노란 칸"), std::string::npos);
    EXPECT_EQ(report.steps.back() == kStoredWithoutPassword, c.scan.decrypted);
    // The header's bytes are for a supporter, in the closed fold.
    const size_t fold = html.find("<details>");
    ASSERT_NE(fold, std::string::npos);
    EXPECT_GT(html.find("바꾼 헤더 바이트"), fold);
    EXPECT_EQ(html.find("<details open"), std::string::npos);
  }
}

TEST(RepairReportText, DatesAmountsAndBytesAsAHouseholdReadsThem) {
  EXPECT_EQ(ShownDate("20230229"), "2023.02.29");
  EXPECT_EQ(ShownDate("2023023x"), "2023023x");
  EXPECT_EQ(ShownDate("        "), "        ");
  const std::pair<const char*, const char*> amounts[] = {
      {"13791", "13,791"},
      {"-1", "-1"},
      {"999", "999"},
      {"1000", "1,000"},
      {"-1250.5", "-1,250.5"},
      {"1234567", "1,234,567"},
      {"12-3", "12-3"},
      {"..", ".."},
      {"-", "-"},
      {"", ""}};
  for (const auto& [in, out] : amounts) EXPECT_EQ(ShownAmount(in), out) << in;
  EXPECT_EQ(SummarisedBytes(std::string(199, '\0')), "00 × 199");
  EXPECT_EQ(SummarisedBytes(std::string(150, ' ') + std::string(49, '\0')),
            "20 × 150, 00 × 49");
  EXPECT_EQ(SummarisedBytes("Dear Mr. Park, thank you"),
            "44 65 61 72 20 4D 72 2E … (모두 24바이트)");
  EXPECT_EQ(LedgerFieldLabel("CONT"), "내용 (CONT)");
  EXPECT_EQ(LedgerFieldLabel("MEMO2"), "MEMO2");
}

// Records that held nothing: consecutive ones with the same bytes share a
// row, and no row shows a box per byte.
TEST(RepairReportPage, EmptiedRecordsShareARowAndAreSummarised) {
  MendList list;
  const std::string zeros(199, '\0');
  for (uint64_t r : {20, 21, 22, 30})
    list.AddRecordMend({MendKind::kJunkRecord, r, r * 199, "", 0, zeros,
                        "*" + std::string(198, ' ')});
  list.AddRecordMend({MendKind::kJunkRecord, 31, 31 * 199, "", 0,
                      std::string(199, '\xFF'), "*"});
  const RepairReport report =
      BuildRepairReport({"main.dbf", {}, "x.zip", &list, {}, {}});
  const ReportTable* emptied = TableTitled(report, kEmptiedTitle);
  ASSERT_NE(emptied, nullptr);
  ASSERT_EQ(emptied->rows.size(), 3u);
  EXPECT_EQ(emptied->rows[0][0], PlainText("20 ~ 22 (3개)"));
  EXPECT_EQ(emptied->rows[0][1], PlainText("00 × 199"));
  EXPECT_EQ(emptied->rows[1][0], PlainText("30"));
  EXPECT_EQ(emptied->rows[2][1], PlainText("FF × 199"));
  EXPECT_EQ(RenderReportHtml(report).find("class=\"hex\""), std::string::npos);
}

TEST(RepairReportFile, NamedAfterTheSafetyCopyAndNeverReplacesAFile) {
  EXPECT_EQ(ReportPathFor("/d/backup/repair-20270102-060312-2.zip"),
            "/d/backup/repair-20270102-060312-2.html");
  std::tm when{};
  when.tm_year = 127;
  when.tm_mon = 0;
  when.tm_mday = 2;
  when.tm_hour = 6;
  when.tm_min = 3;
  when.tm_sec = 12;
  using platform::JoinPath;
  EXPECT_EQ(RefusalReportPath("/d", when),
            JoinPath(JoinPath("/d", "backup"), "repair-20270102-060312.html"));

  testing::TempDir dir;
  const std::string path = RefusalReportPath(dir.path(), when);
  auto first = WriteReportFile(platform::FileSystem::Default(), path, "one");
  ASSERT_TRUE(first.ok()) << first.status().ToString();
  EXPECT_EQ(*first, path);  // the backup folder is made
  auto second = WriteReportFile(platform::FileSystem::Default(), path, "two");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, JoinPath(JoinPath(dir.path(), "backup"),
                              "repair-20270102-060312-2.html"));
  EXPECT_EQ(testing::ReadFile(path), "one");
  EXPECT_EQ(testing::ReadFile(*second), "two");
}

}  // namespace
}  // namespace pamiro::repair
