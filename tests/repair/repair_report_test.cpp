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
  EXPECT_NE(html.find("repair-20270102-060312.zip 파일을 고르십시오"),
            std::string::npos);
}

TEST(RepairReportPage, MendedRecordsSortByDateThenRecord) {
  const MendList list = ListOf({{3, "20240301", "c"},
                                {1, "20240501", "a"},
                                {9, "20240101", "i"},
                                {2, "20240301", "b"},
                                {5, "        ", "e"}});
  const RepairReport report =
      BuildRepairReport({"main.dbf", {}, "x.zip", &list, {}, {}});
  const ReportTable* mended = nullptr;
  for (const ReportTable& t : report.tables)
    if (t.title == "수정한 레코드") mended = &t;
  ASSERT_NE(mended, nullptr);
  std::vector<std::string> order;
  for (const auto& row : mended->rows) order.push_back(row[0][0].text);
  EXPECT_EQ(order, (std::vector<std::string>{"5", "9", "2", "3", "1"}));
  EXPECT_EQ(mended->rows[1][5], PlainText("2024-01-01"));
}

TEST(RepairReportPage, MendsPastTheBoundAreCountedInTheNote) {
  MendList list(2);
  for (uint64_t r = 1; r <= 5; ++r)
    list.AddRecordMend({MendKind::kFlag, r, r * 100, "", 0, "x", " "});
  const RepairReport report =
      BuildRepairReport({"main.dbf", {}, "x.zip", &list, {}, {}});
  ASSERT_FALSE(report.tables.empty());
  EXPECT_EQ(report.tables[0].rows.size(), 2u);
  EXPECT_NE(report.tables[0].note.find("나머지 3 개"), std::string::npos);
  EXPECT_NE(report.heading.back().find("5 개"), std::string::npos);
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
