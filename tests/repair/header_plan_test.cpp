// The header plan's evidence rules on the reference ledger: how one record is
// judged, how candidate layouts score, and where damage in the records stops
// being a damaged ledger and becomes a wrong layout that nothing may be
// written under.
#include "repair/header_plan.h"

#include <gtest/gtest.h>

#include "repair/layout_evidence.h"
#include "support/header_repair_check.h"
#include "support/ledger_edit.h"
#include "support/reference_ledger.h"
#include "support/temp_dir.h"

namespace pamiro::repair {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kLedger = testing::ReferenceLedgerPath();
// MIN's bytes in a record.
constexpr size_t kMinOffset = 169;

const std::vector<FieldEntry> kFields = {
    {'D', 8, "GDATE"}, {'C', 30, "GEORAE"}, {'C', 30, "TYPE"},
    {'C', 40, "CONT"}, {'C', 30, "STATE"},  {'C', 30, "WHO"},
    {'N', 15, "MIN"},  {'N', 15, "MOUT"}};

EvidenceRules Rules() {
  EvidenceRules r;
  r.convention = testing::LedgerDateConvention();
  r.current_year = 2026;
  return r;
}

class BytesSource : public RecordSource {
 public:
  explicit BytesSource(const std::string& bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, std::string* rec) override {
    if (offset + rec->size() > bytes_.size()) return false;
    rec->assign(bytes_, offset, rec->size());
    return true;
  }

 private:
  const std::string& bytes_;
};

std::string Record(const std::string& date, const std::string& min) {
  std::string rec(testing::kLedgerRecordLen, ' ');
  rec.replace(1, date.size(), date);
  rec.replace(kMinOffset + 15 - min.size(), min.size(), min);
  return rec;
}

TEST(LayoutEvidence, OneRecordsVerdict) {
  struct Case {
    const char* label;
    std::string rec;
    RecordFit fit;
    uint64_t points;
  };
  std::string bad_flag = Record("20240101", "5");
  bad_flag[0] = '2';
  std::string encrypted = Record("", "");
  encrypted[0] = 'E';
  const Case cases[] = {
      {"date and number", Record("20240101", "5"), RecordFit::kConfirms, 3},
      {"a number only", Record("", "120770"), RecordFit::kConfirms, 1},
      {"blanks only", Record("", ""), RecordFit::kFits, 0},
      {"a bad flag", bad_flag, RecordFit::kFails, 0},
      {"a bad date", Record("20241340", "5"), RecordFit::kFails, 0},
      {"letters in a number", Record("20240101", "12a"), RecordFit::kFails, 0},
      {"an encrypted flag in a plain table", encrypted, RecordFit::kFails, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    uint64_t points = 0;
    EXPECT_EQ(FitOfRecord(c.rec, kFields, Rules(), &points), c.fit);
    EXPECT_EQ(points, c.points);
  }
  EvidenceRules unread = Rules();
  unread.encrypted_flags = true;
  unread.encrypted_fields_unread = true;
  EXPECT_EQ(FitOfRecord(encrypted, kFields, unread), RecordFit::kConfirms);
}

// The true start against starts shifted by a byte, by 57 bytes (546) and by
// 184 bytes, where MOUT lands on the next record's MIN and the flag and the
// date on blanks: only the true start is confirmed and clearly the best.
TEST(LayoutEvidence, TheTrueStartClearlyBeatsShiftedOnes) {
  const std::string ledger = ReadFile(kLedger);
  BytesSource source(ledger);
  auto score = [&](uint64_t start) {
    return ScoreLayout(source, {start, testing::kLedgerRecordLen, kFields},
                       testing::kLedgerRecords, Rules(), 64);
  };
  const LayoutScore truth = score(testing::kLedgerHeaderLen);
  EXPECT_EQ(truth.seen, 64u);
  EXPECT_EQ(truth.fails, 0u);
  EXPECT_TRUE(Confirmed(truth));
  const uint64_t truth_start = testing::kLedgerHeaderLen;
  for (uint64_t start :
       {truth_start - 1, truth_start + 1, uint64_t{546}, truth_start + 184}) {
    SCOPED_TRACE(start);
    const LayoutScore shifted = score(start);
    EXPECT_TRUE(!Confirmed(shifted) || ClearlyBetter(truth, shifted));
  }
  EXPECT_EQ(score(59938).seen, 0u);  // no whole record after it
}

// Headers whose own numbers the records confirm are kept as they are: a
// longer header with 263 zero bytes after the terminator (records start where
// it says), and a header with no byte between the terminator and the records.
TEST(HeaderPlan, ConfirmedHeaderLengthsAreKept) {
  const std::string ledger = ReadFile(kLedger);
  std::string padded = ledger;
  padded.insert(testing::kLedgerHeaderLen, 263, '\0');
  testing::PutLE16(&padded, 8, testing::kLedgerHeaderLen + 263);
  std::string tight = ledger;
  tight.erase(testing::kLedgerHeaderLen - 1, 1);
  testing::PutLE16(&tight, 8, testing::kLedgerHeaderLen - 1);
  for (const auto& [label, bytes] :
       {std::pair<const char*, std::string>{"263 zero bytes", padded},
        {"no byte after the terminator", tight}}) {
    SCOPED_TRACE(label);
    TempDir dir;
    WriteFile(dir.File("main.dbf"), bytes);
    auto plan = testing::PlanLedgerHeader(dir.File("main.dbf"));
    ASSERT_TRUE(plan.ok());
    ASSERT_TRUE(plan->found) << plan->detail;
    EXPECT_FALSE(plan->changed());
    EXPECT_EQ(plan->header_len, testing::GetLE16(bytes, 8));
    EXPECT_EQ(plan->record_count, testing::kLedgerRecords);
  }
}

// Each mend is listed once, and the mended header is the good one byte for
// byte: no line for a byte that was already right.
TEST(HeaderPlan, MendsGiveBackTheGoodHeaderAndListOnlyWhatChanged) {
  struct Case {
    const char* label;
    std::vector<std::pair<size_t, uint8_t>> damage;
    std::vector<std::string> mends;
  };
  const Case cases[] = {
      {"record length 198", {{10, 198}}, {"레코드 길이: 198 → 199"}},
      {"header length 289", {{8, 0x21}}, {"헤더 길이: 289 → 290"}},
      {"an encrypted version over plain records",
       {{0, 0x06}},
       {"버전 바이트: 0x06 → 0x03"}},
      {"GDATE 38 wide and MIN renamed",
       {{32 + 16, 38}, {32 + 32 * 6, 'c'}},
       {"필드 7번의 이름을 MIN(으)로 되살렸습니다.",
        "필드 GDATE의 길이: 38 → 8"}},
      {"MIN and MOUT both renamed",
       {{32 + 32 * 6 + 2, 0}, {32 + 32 * 7 + 1, 'J'}},
       {"필드 7번의 이름을 MIN(으)로 되살렸습니다.",
        "필드 8번의 이름을 MOUT(으)로 되살렸습니다."}},
      {"GDATE's name with two bytes changed",
       {{32, 'C'}, {32 + 5, 'T'}},
       {"필드 1번의 이름을 GDATE(으)로 되살렸습니다."}},
  };
  const std::string good = ReadFile(kLedger);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string damaged = good;
    for (const auto& [at, v] : c.damage) damaged[at] = char(v);
    TempDir dir;
    WriteFile(dir.File("main.dbf"), damaged);
    auto plan = testing::PlanLedgerHeader(dir.File("main.dbf"));
    ASSERT_TRUE(plan.ok());
    ASSERT_TRUE(plan->found) << plan->detail;
    EXPECT_EQ(plan->mends, c.mends);
    EXPECT_TRUE(plan->mended == good.substr(0, testing::kLedgerHeaderLen));
    EXPECT_FALSE(plan->encrypted);
  }
}

// The bytes our engine passes over and others read: each is mended to what
// the application writes, with one line saying what it held; the Korean code
// page mark, which says truly how the texts are coded, stays.
TEST(HeaderPlan, BytesOtherEnginesReadAreWrittenAsTheApplicationWrites) {
  struct Case {
    size_t at;
    uint8_t value;
    const char* mend;  // nullptr: the byte stays, and nothing is mended
  };
  const Case cases[] = {
      {0, 0x83, "버전 바이트 (메모 필드가 없는 장부): 83 → 03"},
      {15, 0x01, "헤더의 예비 바이트 15: 01 → 00"},
      {28, 0x03, "테이블 플래그 (바이트 28): 03 → 01"},
      {29, 0x20, "코드 페이지 표시 (바이트 29): 20 → 00"},
      {29, 0x79, nullptr},
      {31, 0x80, "헤더의 예비 바이트 31: 80 → 00"},
      {32 + 1, 'd',
       "필드 GDATE의 이름 바이트: 47 64 41 54 45 00 00 00 00 00 00 → 47 44 41 "
       "54 45 00 00 00 00 00 00"},
      {32 + 7, 0x40,
       "필드 GDATE의 이름 바이트: 47 44 41 54 45 00 00 40 00 00 00 → 47 44 41 "
       "54 45 00 00 00 00 00 00"},
      {32 + 12, 0x01,
       "필드 GDATE의 레코드 안 위치 (바이트 12~15): 01 00 00 00 → 00 00 00 00"},
      {32 + 18, 0x02, "필드 GDATE의 필드 플래그 (바이트 18): 02 → 00"},
      {32 + 24, 0x10, "필드 GDATE의 예비 바이트 24: 10 → 00"},
      {64 + 17, 0x01, "필드 GEORAE의 길이 상위 바이트: 01 → 00"},
      {32 * 7 + 17, 0x02, "필드 MIN의 소수 자리수: 02 → 00"},
      {289, 0x01, "필드 설명 끝 표시 뒤 바이트: 01 → 00"},
  };
  const std::string good = ReadFile(kLedger);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " = " + std::to_string(c.value));
    std::string damaged = good;
    damaged[c.at] = char(c.value);
    TempDir dir;
    WriteFile(dir.File("main.dbf"), damaged);
    auto plan = testing::PlanLedgerHeader(dir.File("main.dbf"));
    ASSERT_TRUE(plan.ok());
    ASSERT_TRUE(plan->found) << plan->detail;
    if (c.mend) {
      EXPECT_EQ(plan->mends, std::vector<std::string>{c.mend});
      EXPECT_TRUE(plan->mended == good.substr(0, testing::kLedgerHeaderLen));
    } else {
      EXPECT_TRUE(plan->mends.empty());
      EXPECT_FALSE(plan->changed());
    }
  }
}

// A field the ledger's list does not know keeps what its writer may have
// meant: its decimals, its reserved bytes, the bytes after its name, and the
// offsets its descriptors hold. Its flags, which no table of this version
// has, are mended.
TEST(HeaderPlan, AFieldTheListDoesNotKnowKeepsWhatMayBeMeant) {
  std::string good = testing::WithField(ReadFile(kLedger), 6, "RATE", 'N', 8,
                                        [](size_t) { return "    1.50"; });
  const size_t d = 32 + 32 * 6;
  good[d + 17] = 2;
  good[d + 25] = 0x11;
  good[d + 9] = 'X';
  TempDir dir;
  WriteFile(dir.File("main.dbf"), good);
  auto plan = testing::PlanLedgerHeader(dir.File("main.dbf"));
  ASSERT_TRUE(plan.ok());
  ASSERT_TRUE(plan->found) << plan->detail;
  EXPECT_TRUE(plan->mends.empty());
  EXPECT_FALSE(plan->changed());

  std::string damaged = good;
  damaged[d + 18] = 0x02;
  damaged[32 + 12] = 0x00;  // GDATE's offset, 1 in every other copy
  WriteFile(dir.File("main.dbf"), damaged);
  plan = testing::PlanLedgerHeader(dir.File("main.dbf"));
  ASSERT_TRUE(plan.ok());
  ASSERT_TRUE(plan->found) << plan->detail;
  EXPECT_EQ(plan->mends,
            (std::vector<std::string>{
                "필드 GDATE의 레코드 안 위치 (바이트 12~15): 00 00 00 00 → "
                "01 00 00 00",
                "필드 RATE의 필드 플래그 (바이트 18): 02 → 00"}));
  EXPECT_TRUE(plan->mended == good.substr(0, plan->header_len));
}

// GDATE 9 wide with a record length that fits it, in a ledger with a field
// the list does not know: the list's 8 does not add up, and 9 is never taken.
TEST(HeaderPlan, AWidthTheListContradictsIsNeverTaken) {
  std::string ledger = testing::WithField(ReadFile(kLedger), 6, "NOTE", 'C', 12,
                                          [](size_t) { return "memo"; });
  ledger[32 + 16] = 9;
  testing::PutLE16(&ledger, 10, testing::GetLE16(ledger, 10) + 1);
  TempDir dir;
  WriteFile(dir.File("main.dbf"), ledger);
  auto plan = testing::PlanLedgerHeader(dir.File("main.dbf"));
  ASSERT_TRUE(plan.ok());
  EXPECT_FALSE(plan->found);
  EXPECT_EQ(plan->damage, "필드 설명 1번");
  EXPECT_EQ(ReadFile(dir.File("main.dbf")), ledger);
}

// MIN's place and width with another name and another type: a field the
// ledger does not have, or MIN with two parts damaged. Refused.
TEST(HeaderPlan, AFieldsPlaceWithAnotherNameAndTypeIsRefused) {
  std::string ledger = ReadFile(kLedger);
  ledger[32 + 32 * 6] = 'c';
  ledger[32 + 32 * 6 + 11] = 'C';
  TempDir dir;
  WriteFile(dir.File("main.dbf"), ledger);
  auto plan = testing::PlanLedgerHeader(dir.File("main.dbf"));
  ASSERT_TRUE(plan.ok());
  EXPECT_FALSE(plan->found);
  EXPECT_EQ(plan->damage, "필드 설명 7번");
}

// A ledger with every third record's MIN damaged is repaired; one where most
// records fail is refused before a byte is written.
TEST(HeaderPlan, ManyDamagedRecordsAreRepairedMostAreRefused) {
  struct Case {
    int every;  // damage records r with r % every != 0 (every > 0), or
                // r % -every == 0 (every < 0)
    bool found;
  };
  for (const Case c : {Case{-3, true}, Case{3, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.every);
    std::string ledger = ReadFile(kLedger);
    uint64_t damaged = 0;
    for (uint64_t r = 0; r < testing::kLedgerRecords; ++r) {
      const bool hit = c.every < 0 ? r % uint64_t(-c.every) == 0
                                   : r % uint64_t(c.every) != 0;
      if (!hit) continue;
      ledger[testing::kLedgerHeaderLen + r * testing::kLedgerRecordLen +
             kMinOffset] = 'x';
      ++damaged;
    }
    TempDir dir;
    const std::string path = dir.File("main.dbf");
    WriteFile(path, ledger);
    auto plan = testing::PlanLedgerHeader(path);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->found, c.found) << plan->detail;
    if (!plan->found) {
      EXPECT_NE(plan->damage.find("대부분"), std::string::npos);
      continue;
    }
    EXPECT_FALSE(plan->changed());
    EXPECT_EQ(plan->record_count, testing::kLedgerRecords);
    ScanOptions scan;
    scan.convention = testing::LedgerDateConvention();
    scan.current_year = 2026;
    testing::QuietGauge gauge;
    auto counts = ScanAndRepair(platform::FileSystem::Default(), path, *plan,
                                gauge, scan);
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts->records_fixed, int64_t(damaged));
  }
}

}  // namespace
}  // namespace pamiro::repair
