// The raw scan on real files: what it rewrites, what it counts, what it leaves
// alone, and how it behaves on files whose headers lie.
#include "repair/raw_scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "repair/scan_report.h"
#include "support/dbf_image.h"
#include "support/engine_plan.h"
#include "support/held_by_child.h"
#include "support/ledger_edit.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace pamiro::repair {
namespace {

using testing::DbfImage;
using testing::EnginePlan;
using testing::ImageField;
using testing::QuietGauge;
using testing::ReadFile;
using testing::RecordingGauge;
using testing::TempDir;
using testing::WriteFile;

// The year is fixed so that date verdicts do not change with the clock.
ScanOptions Options() {
  ScanOptions o;
  o.convention.separator = '.';
  o.convention.order = DateConvention::Order::kYearMonthDay;
  o.current_year = 2026;
  return o;
}

// A record takes 25 bytes: the flag at 0, GDATE at 1 to 8, GEORAE at 9 to 18, MIN at 19 to 23 and
// OK at 24. The block sizes and header checks below depend on this layout.
const std::vector<ImageField> kLedgerish = {
    {"GDATE", 'D', 8}, {"GEORAE", 'C', 10}, {"MIN", 'N', 5}, {"OK", 'L', 1}};

// Only georae is padded or cut to its width. The date and the number go in as given, so a caller
// that wants exact columns passes 8 and 5 bytes.
std::string Record(char flag, const std::string& date,
                   const std::string& georae, const std::string& min,
                   char logical = 'T') {
  std::string g = georae;
  g.resize(10, ' ');
  return std::string(1, flag) + date + g + min + std::string(1, logical);
}

struct Scan {
  ScanCounts counts;
  std::string before, after;
};

// Scans `image` as `plan` lays it out.
Scan RunScan(const std::string& image, const HeaderPlan& plan,
             size_t block_bytes = 4 << 20) {
  TempDir dir;
  std::string path = dir.File("main.dbf");
  WriteFile(path, image);
  RecordingGauge gauge;
  ScanOptions o = Options();
  o.block_bytes = block_bytes;
  Scan s;
  s.before = image;
  auto counts =
      ScanAndRepair(platform::FileSystem::Default(), path, plan, gauge, o);
  EXPECT_TRUE(counts.ok()) << counts.status().ToString();
  if (counts.ok()) s.counts = *counts;
  s.after = ReadFile(path);
  return s;
}

// Scans `image` as its header lays it out.
Scan RunScan(const std::string& image, size_t block_bytes = 4 << 20) {
  return RunScan(image, EnginePlan(image), block_bytes);
}

// Values that look odd but are sound must survive: the deleted mark, a blank date, a negative
// number, and a question mark in the logical field, which is not tested.
TEST(RawScanner, CleanFileStaysByteForByte) {
  std::string image = DbfImage(
      kLedgerish, {Record(' ', "20240105", "\xBD\xBA\xC5\xB8\xB9\xF7\xBD\xBA",
                          "  100"),  // cp949 Korean
                   Record('*', "        ", "", "   -5", '?')});
  Scan s = RunScan(image);
  EXPECT_EQ(s.counts.records_fixed, 0);
  EXPECT_EQ(s.counts.parts_fixed, 0);
  EXPECT_EQ(s.after, s.before);
}

TEST(RawScanner, RepairsFlagsAndFieldsInPlaceAndCounts) {
  std::vector<std::string> records = {
      Record(' ', "20240105", "ok", "  100"),
      Record('\0', "20240105", "ok", "  100"),   // flag only
      Record('x', "20020229", "a\rb", "1,000"),  // flag + three fields
      Record('*', "20241301", "ok", "  100"),    // deleted: still tested
  };
  std::string image = DbfImage(kLedgerish, records);
  Scan s = RunScan(image);
  EXPECT_EQ(s.counts.records_fixed, 3);
  // A bad flag counts as one part, like a bad field. The second record gives 1, the third gives 4
  // (flag, date, text and number), and the deleted one gives 1 for month 13: six parts in three
  // records.
  EXPECT_EQ(s.counts.parts_fixed, 1 + 4 + 1);

  // Both bad flags become blank, which marks a live record, while the valid deleted mark stays.
  std::string expected =
      DbfImage(kLedgerish, {
                               Record(' ', "20240105", "ok", "  100"),
                               Record(' ', "20240105", "ok", "  100"),
                               Record(' ', "        ", "???", "   -1"),
                               Record('*', "        ", "ok", "  100"),
                           });
  EXPECT_EQ(s.after, expected);
}

// The ledger's own layout, for the records that hold nothing.
const std::vector<ImageField> kLedger = {
    {"GDATE", 'D', 8}, {"GEORAE", 'C', 30}, {"TYPE", 'C', 30},
    {"CONT", 'C', 40}, {"STATE", 'C', 30},  {"WHO", 'C', 30},
    {"MIN", 'N', 15},  {"MOUT", 'N', 15}};
constexpr size_t kLedgerRecordLen = 199;

std::string Padded(const std::string& text, size_t width) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

std::string LedgerRecord(char flag, const std::string& date,
                         const std::string& georae, const std::string& cont,
                         const std::string& min, const std::string& mout) {
  return std::string(1, flag) + Padded(date, 8) + Padded(georae, 30) +
         Padded("", 30) + Padded(cont, 40) + Padded("", 60) +
         std::string(15 - min.size(), ' ') + min +
         std::string(15 - mout.size(), ' ') + mout;
}

// A record emptied by the scan: the deletion flag and the neutral values.
std::string EmptiedRecord() {
  return "*" + Padded("", 8) + Padded("???", 30) + Padded("???", 30) +
         Padded("???", 40) + Padded("???", 30) + Padded("???", 30) +
         Padded("", 13) + "-1" + Padded("", 13) + "-1";
}

// Bytes of another file: prose, as a text file or a document holds it.
std::string ForeignText() {
  const std::string prose =
      "Dear Mr. Park, thank you for your letter of the third. The parcel "
      "arrived on Monday and the invoice is enclosed with this reply. We "
      "would be glad to hear from you again about the spring order and the "
      "delivery dates that suit your shop. With kind regards from all of us";
  return prose.substr(0, kLedgerRecordLen);
}

std::string WithBytes(std::string rec, size_t at, const std::string& bytes) {
  rec.replace(at, bytes.size(), bytes);
  return rec;
}

// Records that hold nothing are emptied and marked deleted; a record with
// anything of the user's left is repaired field by field, as ever; sound
// records, blank ones included, stay as they are.
TEST(RawScanner, RecordsThatHoldNothingAreEmptiedNotMadeIntoEntries) {
  const std::string good =
      LedgerRecord(' ', "20240105", "GS25", "lunch", "", "5000");
  const size_t kMinAt = 1 + 8 + 30 * 4 + 40;
  struct Case {
    const char* label;
    std::string before;
    std::string after;
    bool emptied;
  };
  const Case cases[] = {
      {"all zeros", std::string(kLedgerRecordLen, '\0'), EmptiedRecord(), true},
      {"all 0xFF", std::string(kLedgerRecordLen, '\xFF'), EmptiedRecord(),
       true},
      {"another file's text", ForeignText(), EmptiedRecord(), true},
      {"another file's text after a blank", " " + ForeignText().substr(1),
       EmptiedRecord(), true},
      {"a deleted record of zeros", "*" + std::string(198, '\0'),
       EmptiedRecord(), true},
      {"one broken field", WithBytes(good, kMinAt, "12a"),
       WithBytes(good, kMinAt, Padded("", 13) + "-1"), false},
      {"two broken fields and a bad flag",
       WithBytes(WithBytes(good, 0, std::string(9, '\0')), kMinAt + 15, "\x01"),
       LedgerRecord(' ', "", "GS25", "lunch", "", "-1"), false},
      {"only a valid date left",
       "\x01" + std::string("20240105") + std::string(190, '\0'),
       WithBytes(EmptiedRecord(), 0, " 20240105"), false},
      {"readable text beside a broken amount",
       WithBytes(WithBytes(good, 0, std::string(9, '\xFF')), kMinAt + 15,
                 std::string(15, '\0')),
       LedgerRecord(' ', "", "GS25", "lunch", "", "-1"), false},
      {"blank record", LedgerRecord(' ', "", "", "", "", ""),
       LedgerRecord(' ', "", "", "", "", ""), false},
      {"deleted record", WithBytes(good, 0, "*"), WithBytes(good, 0, "*"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.before.size(), kLedgerRecordLen);
    ASSERT_EQ(c.after.size(), kLedgerRecordLen);
    Scan s = RunScan(DbfImage(kLedger, {good, c.before, good}));
    EXPECT_EQ(s.after, DbfImage(kLedger, {good, c.after, good}));
    EXPECT_EQ(s.counts.records_emptied, c.emptied ? 1 : 0);
    EXPECT_EQ(s.counts.records_fixed, c.before == c.after ? 0 : 1);
  }
}

// The ledger's header as the repair plans it (header_plan.h).
HeaderPlan PlannedFor(const std::string& image) {
  TempDir dir;
  const std::string path = dir.File("main.dbf");
  WriteFile(path, image);
  HeaderPlanOptions o;
  o.convention = Options().convention;
  o.current_year = Options().current_year;
  auto plan = PlanHeader(platform::FileSystem::Default(), path, o);
  EXPECT_TRUE(plan.ok()) << plan.status().ToString();
  return plan.ok() ? *plan : HeaderPlan{};
}

// A header longer than its descriptors (room after the terminator, as some
// writers leave) holds bytes that would read as descriptors: date fields of
// no width. They are no fields: a sound ledger scanned by its plan stays as
// it is, and no record is counted as repaired.
TEST(RawScanner, BytesBetweenTheTerminatorAndTheRecordsAreNoFields) {
  std::vector<std::string> records;
  for (int i = 0; i < 20; ++i) {
    records.push_back(LedgerRecord(' ', "202401" + std::to_string(10 + i),
                                   "shop " + std::to_string(i), "lunch",
                                   std::to_string(100 * i), "0"));
  }
  std::string image = DbfImage(kLedger, records);
  const size_t header_len = testing::GetLE16(image, 8);
  std::string slack(263, 'D');
  for (size_t at = header_len; at < header_len + slack.size(); ++at) {
    if (at % 32 == 16) slack[at - header_len] = '\0';  // a width of 0
  }
  image.insert(header_len, slack);
  testing::PutLE16(&image, 8, uint16_t(header_len + slack.size()));

  const HeaderPlan plan = PlannedFor(image);
  ASSERT_TRUE(plan.found) << plan.detail;
  ASSERT_EQ(plan.header_len, header_len + slack.size());
  ASSERT_FALSE(plan.changed());
  Scan s = RunScan(image, plan);
  EXPECT_EQ(s.counts.records_fixed, 0);
  EXPECT_EQ(s.counts.parts_fixed, 0);
  EXPECT_EQ(s.after, s.before);
}

// A character width's high byte is byte 17, as the engine reads it, when the
// widths read so fill the record: a 300-byte text before MIN is scanned as
// one field, and MIN is tested where it lies. When they do not fill it
// (byte 17 holding something else), byte 16 alone is the width.
TEST(RawScanner, ReadsCharacterWidthsAsTheEngineDoes) {
  const std::string text = "note" + std::string(280, 'x') + "12a end";
  const std::string image = testing::WithField(
      DbfImage(kLedgerish, {Record(' ', "20240105", "a", "   12"),
                            Record(' ', "20240105", "b", "  1x2")}),
      2, "NOTE", 'C', 300, [&](size_t) { return text; });
  Scan wide = RunScan(image);
  EXPECT_EQ(wide.counts.parts_fixed, 1);
  std::string expected = image;
  const size_t rl = testing::GetLE16(image, 10);
  const size_t min_at = testing::GetLE16(image, 8) + rl + 1 + 8 + 10 + 300;
  expected.replace(min_at, 5, "   -1");
  EXPECT_EQ(wide.after, expected);

  std::string narrow =
      DbfImage(kLedgerish, {Record(' ', "20240105", "a", "   12"),
                            Record(' ', "20240105", "b", "  1x2")});
  narrow[32 + 32 + 17] = 2;  // GEORAE: 10 + 512 does not fill the record
  Scan s = RunScan(narrow);
  expected = narrow;
  expected.replace(
      testing::GetLE16(narrow, 8) + testing::GetLE16(narrow, 10) + 1 + 8 + 10,
      5, "   -1");
  EXPECT_EQ(s.counts.parts_fixed, 1);
  EXPECT_EQ(s.after, expected);
}

TEST(RawScanner, ResultDoesNotDependOnBlockSize) {
  std::vector<std::string> records;
  // The damage overlaps: 8 records get a bad flag, 10 a bad date and 17 a bad number, and record 0
  // gets all three. Records with several repairs therefore fall on different sides of the block
  // edges.
  for (int i = 0; i < 50; ++i) {
    records.push_back(
        Record(i % 7 == 0 ? '?' : ' ', i % 5 == 0 ? "2023023x" : "20230228",
               "r" + std::to_string(i), i % 3 == 0 ? "12a  " : "   12"));
  }
  std::string image = DbfImage(kLedgerish, records);
  // The 50 records take 1,250 bytes, so the default block of 4 MiB holds them all in one read.
  Scan whole = RunScan(image);
  Scan tiny = RunScan(image, 1);  // one record a block
  // 82 bytes is three records and 7 bytes over, a block size that is no multiple of the record
  // length.
  Scan odd = RunScan(image, 3 * 25 + 7);
  // Without any repair the comparisons below would hold trivially, so this makes sure there was
  // something to fix.
  EXPECT_GT(whole.counts.parts_fixed, 0);
  EXPECT_EQ(tiny.after, whole.after);
  EXPECT_EQ(odd.after, whole.after);
  EXPECT_EQ(tiny.counts.parts_fixed, whole.counts.parts_fixed);
  EXPECT_EQ(odd.counts.records_fixed, whole.counts.records_fixed);
}

TEST(RawScanner, ProgressCountsEveryRecord) {
  TempDir dir;
  std::string path = dir.File("main.dbf");
  const std::string image =
      DbfImage(kLedgerish, {Record(' ', "20240105", "a", "1"),
                            Record(' ', "20240105", "b", "2"),
                            Record(' ', "20240105", "c", "3")});
  WriteFile(path, image);
  RecordingGauge gauge;
  ASSERT_TRUE(ScanAndRepair(platform::FileSystem::Default(), path,
                            EnginePlan(image), gauge, Options())
                  .ok());
  EXPECT_EQ(gauge.MaxValue(), 3);
  EXPECT_EQ(gauge.history, (std::vector<int64_t>{0, 1, 2, 3}));
}

// 400 sound records scanned a record a block: on two threads.
Result<ScanCounts> ScanOnTwoThreads(Gauge& gauge) {
  std::vector<std::string> records;
  for (int i = 0; i < 400; ++i)
    records.push_back(Record(' ', "20240105", "r" + std::to_string(i), "1"));
  TempDir dir;
  std::string path = dir.File("main.dbf");
  const std::string image = DbfImage(kLedgerish, records);
  WriteFile(path, image);
  ScanOptions o = Options();
  o.block_bytes = 1;
  return ScanAndRepair(platform::FileSystem::Default(), path, EnginePlan(image),
                       gauge, o);
}

// Scanned on two threads, the bar still only moves forward and ends full.
TEST(RawScanner, ProgressOfTwoThreadsOnlyMovesForward) {
  RecordingGauge gauge;
  ASSERT_TRUE(ScanOnTwoThreads(gauge).ok());
  EXPECT_EQ(gauge.MaxValue(), 400);
  // back() on an empty vector is undefined, so the test must stop here if nothing was recorded.
  ASSERT_FALSE(gauge.history.empty());
  EXPECT_EQ(gauge.history.back(), 400);
  // is_sorted accepts equal neighbours, so a repeated value is allowed but a step back is not.
  EXPECT_TRUE(std::is_sorted(gauge.history.begin(), gauge.history.end()));
}

// The bar's window fails at the first record while the other thread scans:
// the failure reaches the caller once that thread has stopped.
TEST(RawScanner, AFailingBarEndsATwoThreadScanWithItsError) {
  struct FailingGauge : QuietGauge {
    void SetProgress(int64_t progress) override {
      // The first report of 0 passes, so the failure comes once scanning is under way and not
      // while the bar is being set up.
      if (progress >= 1) throw std::runtime_error("window gone");
      QuietGauge::SetProgress(progress);
    }
  } gauge;
  EXPECT_THROW((void)ScanOnTwoThreads(gauge), std::runtime_error);
}

TEST(RawScanner, ZeroRecordsVisitsNothing) {
  Scan s = RunScan(DbfImage(kLedgerish, {}));
  EXPECT_EQ(s.counts.records_fixed, 0);
  EXPECT_EQ(s.after, s.before);
}

// Files whose headers lie, scanned as a plan holding the same numbers lays
// them out (a cut file as its plan from before the cut): no crash, no write
// past the end, the length kept, and every byte the rules do not rewrite left
// as it was.
TEST(RawScanner, LyingHeadersNeverWritePastTheEndOrIntoNeighbours) {
  std::string good =
      DbfImage(kLedgerish, {Record(' ', "20240105", "a", "  1"),
                            Record(' ', "20240105", "b", "  2")});
  const HeaderPlan good_plan = EnginePlan(good);
  ASSERT_TRUE(good_plan.found);
  auto with = [&good](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  auto lying = [&good_plan](void (*lie)(HeaderPlan&)) {
    HeaderPlan plan = good_plan;
    lie(plan);
    return plan;
  };
  struct Case {
    const char* label;
    std::string image;
    HeaderPlan plan;
  };
  const Case cases[] = {
      {"empty file", "", good_plan},
      {"header cut at 7 bytes", good.substr(0, 7), good_plan},
      {"header and half a descriptor", good.substr(0, 40), good_plan},
      {"records cut mid-field", good.substr(0, good.size() - 20), good_plan},
      {"count claims a million records",
       with(4, std::string("\x40\x42\x0F\x00", 4)),
       lying([](HeaderPlan& p) { p.record_count = 1000000; })},
      {"count claims 4 billion", with(4, std::string("\xFF\xFF\xFF\xFF", 4)),
       lying([](HeaderPlan& p) { p.record_count = 0xFFFFFFFF; })},
      {"header length past the end", with(8, std::string("\xFF\xFF", 2)),
       lying([](HeaderPlan& p) { p.header_len = 0xFFFF; })},
      {"record length 0", with(10, std::string("\x00\x00", 2)),
       lying([](HeaderPlan& p) { p.record_len = 0; })},
      {"record length 1", with(10, std::string("\x01\x00", 2)),
       lying([](HeaderPlan& p) { p.record_len = 1; })},
      {"huge width in a descriptor", with(32 + 16, "\xFF"),
       lying([](HeaderPlan& p) { p.fields[0].width = 0xFF; })},
      {"header length claims 2000 descriptors",
       with(8, std::string("\xFF\xFA", 2)),
       lying([](HeaderPlan& p) { p.header_len = 0xFAFF; })},
      {"header length 0", with(8, std::string("\x00\x00", 2)),
       lying([](HeaderPlan& p) { p.header_len = 0; })},
      {"header length inside the header", with(8, std::string("\x14\x00", 2)),
       lying([](HeaderPlan& p) { p.header_len = 0x14; })},
      {"header length inside the descriptors",
       with(8, std::string("\x48\x00", 2)),
       lying([](HeaderPlan& p) { p.header_len = 0x48; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scan s = RunScan(c.image, c.plan);
    ASSERT_EQ(s.after.size(), s.before.size());
    if (std::string(c.label) == "record length 1") {
      // Records are one flag byte each: flags may change, nothing else.
      for (size_t i = 0; i < s.after.size(); ++i) {
        if (s.after[i] != s.before[i]) {
          EXPECT_EQ(s.after[i], ' ') << i;
        }
      }
    }
    // The header and the descriptors, terminator included, are never written.
    const size_t descriptors_end =
        std::min(s.before.size(), 32 + 32 * kLedgerish.size() + 1);
    EXPECT_EQ(s.after.substr(0, descriptors_end),
              s.before.substr(0, descriptors_end));
    if (std::string(c.label) == "huge width in a descriptor") {
      // The field does not fit its record: nothing may be rewritten.
      EXPECT_EQ(s.after, s.before);
    }
  }
}

TEST(RawScanner, FileHeldByAnotherProcessIsNotOpenedAndNotWritten) {
  TempDir dir;
  std::string path = dir.File("main.dbf");
  std::string image = DbfImage(kLedgerish, {Record('x', "2024013x", "a", "x")});
  WriteFile(path, image);
  {
    testing::HeldByChild held(path, O_RDONLY);
    RecordingGauge gauge;
    auto counts = ScanAndRepair(platform::FileSystem::Default(), path,
                                EnginePlan(image), gauge, Options());
    ASSERT_FALSE(counts.ok())
        << "the scan opened a file held by another process";
    EXPECT_EQ(counts.status().message(), "Cannot open file " + path);
    EXPECT_TRUE(counts.status().IsInUse()) << counts.status().ToString();
  }
  EXPECT_EQ(ReadFile(path), image);
}

TEST(ScanReport, ClosingMessages) {
  EXPECT_EQ(ScanClosingMessage("/d/main.dbf", ScanCounts{20, 180, 20}),
            "20 개 레코드의 \r180 개 부분을 수정하였습니다.\r\r오류가 있는 "
            "부분은...\r\r숫자항목: -1\r문자항목: ???\r날짜항목: (삭제)  으로 "
            "바꾸어 입력되었습니다.\r\r읽을 내용이 없는 레코드를 삭제 "
            "표시하였습니다:\r20 개 레코드 (빈 값으로 채움)");
  EXPECT_EQ(
      ScanClosingMessage("/d/main.dbf", ScanCounts{0, 0}, {}, {"cut line"}),
      "/d/main.dbf 파일의 레코드는 이상없습니다. \r\r파일의 레코드 "
      "배치를 바로잡았습니다:\rcut line");
  EXPECT_EQ(ScanClosingMessage("/d/main.dbf", ScanCounts{0, 0}),
            "/d/main.dbf 파일은 이상없습니다. ");
  EXPECT_EQ(ScanClosingMessage("/d/main.dbf", ScanCounts{1, 2}),
            "1 개 레코드의 \r2 개 부분을 수정하였습니다.\r\r오류가 있는 "
            "부분은...\r\r"
            "숫자항목: -1\r문자항목: ???\r날짜항목: (삭제)  으로 바꾸어 "
            "입력되었습니다.");
}

}  // namespace
}  // namespace pamiro::repair
