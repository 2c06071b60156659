// The damage users bring, through the repair button: ledgers damaged outside
// this project (tests/testdata/damage-cases), each with the records the damage
// left whole, and one made here of a zeroed tail and a doubled byte. Each
// repair must keep every intact record byte for byte at its place, make no
// entry of nothing or of junk, give the ledger back its whole count, say what
// it put in place, and keep a safety copy that gives back the damaged file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "damage_sweep.h"
#include "form_harness.h"
#include "support/json_value.h"
#include "support/temp_dir.h"

namespace pamiro::testing {
namespace {

const std::string kCases = std::string(PAMIRO_TESTDATA) + "/damage-cases/";

uint32_t CountOf(const std::string& dbf) {
  uint32_t v = 0;
  for (int i = 7; i >= 4; --i) v = v << 8 | uint8_t(dbf[size_t(i)]);
  return v;
}

struct DamageCase {
  const char* name;
  // A line the repair's messages must hold.
  const char* said;
};

// What a careful person would do with each: every record back at its place
// and the whole count, the stretches that hold nothing marked deleted.
const DamageCase kDamageCases[] = {
    {"r1-lost-byte-early", "바이트 밀려 있던 레코드를 제자리로 옮겼습니다"},
    {"r2-lost-byte-near-end", "바이트 밀려 있던 레코드를 제자리로 옮겼습니다"},
    {"r3-zeroed-sector-then-lost-byte",
     "바이트 밀려 있던 레코드를 제자리로 옮겼습니다"},
    {"r4-two-doubled-bytes", "바이트 밀려 있던 레코드를 제자리로 옮겼습니다"},
    {"r5-uncounted-records-one-damaged",
     "헤더의 레코드 수 뒤에 있던 레코드 50개를 장부에 넣었습니다"},
    {"r6-sector-of-another-table",
     "읽을 내용이 없는 레코드를 삭제 표시하였습니다"},
    {"r6b-sector-of-source-text",
     "읽을 내용이 없는 레코드를 삭제 표시하였습니다"},
    {"r7-torn-header-foreign-rows-appended",
     "손상된 헤더를 장부의 필드 목록에 따라 새로 만들었습니다"},
    {"r8-small-ledger-zeroed-sector",
     "읽을 내용이 없는 레코드를 삭제 표시하였습니다"},
};

// A data folder holding `ledger` as main.dbf, repaired through the button
// with the passwords typed in turn: the ledger afterwards and the messages.
struct Repaired {
  std::string after;
  std::vector<std::string> messages;
  std::string safety_copy;  // the ledger in the safety copy, or ""
};

Repaired RepairThroughTheButton(const std::string& ledger,
                                std::vector<std::string> passwords = {}) {
  TempDir dir;
  WriteFile(dir.File("main.dbf"), ledger);
  WriteFile(dir.File("cont.dbf"), "");
  WriteFile(dir.File("tong.dbf"), "");
  Repaired out;
  {
    FormHarness h(dir.path());
    for (std::string& p : passwords) h.ui.password_attempts.push_back(p);
    h.form.SpeedButton1Click();
    out.messages = h.ui.messages;
  }
  out.after = ReadFile(dir.File("main.dbf"));
  std::string why;
  if (std::filesystem::exists(dir.File("backup")))
    out.safety_copy = sweep::SafetyCopyOfLedger(dir.path(), &why);
  return out;
}

// Repairs `damaged` through the button and checks the promise against the
// sound `base` and the records the damage left whole (0-based).
void ExpectRepaired(const std::string& base, const std::string& damaged,
                    const std::vector<uint32_t>& intact, const char* said) {
  const Repaired r = RepairThroughTheButton(damaged);
  std::string all;
  for (const std::string& m : r.messages) all += m + "\n";
  EXPECT_NE(all.find(said), std::string::npos) << all;
  EXPECT_EQ(sweep::JudgeRepair(base, CountOf(base), intact, r.after), "");
  EXPECT_EQ(CountOf(r.after), CountOf(base));
  EXPECT_TRUE(r.safety_copy == damaged) << "the safety copy";
}

class DamageCases : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageCases, EveryIntactRecordStaysAtItsPlace) {
  const std::string folder = kCases + GetParam().name + "/";
  const JsonValue facts =
      JsonParser::Parse(ReadFile(folder + "intact.json"))["intact"];
  std::vector<uint32_t> intact;
  for (size_t i = 0; i < facts.size(); ++i)
    intact.push_back(uint32_t(facts[i].as_int() - 1));
  ExpectRepaired(ReadFile(folder + "base.dbf"), ReadFile(folder + "main.dbf"),
                 intact, GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(Folders, DamageCases,
                         ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// A zeroed tail and a doubled byte in one ledger: the records between stay,
// and only the zeroed records at the end leave the count.
TEST(DamageCases, AZeroedTailAndADoubledByte) {
  const std::string base =
      ReadFile(kCases + "r3-zeroed-sector-then-lost-byte/base.dbf");
  sweep::Damaged d = sweep::Whole(base);
  const size_t tail = base.size() - 8 * 199 - 1;
  sweep::ZeroAt(&d, tail, base.size() - tail);
  sweep::DoubleAt(&d, 289 + 60 * 199 + 120, 1);
  const uint32_t records = CountOf(base);
  std::vector<uint32_t> intact = sweep::IntactRecords(d, records, 289);
  ASSERT_EQ(intact.size(), records - 9u);  // the doubled one, the zeroed ones
  const std::string after = RepairThroughTheButton(d.bytes).after;
  EXPECT_EQ(sweep::JudgeRepair(base, records, intact, after), "");
  EXPECT_EQ(CountOf(after), records - 8);
}

// An encrypted ledger whose first record holds a doubled byte: its password
// is judged on a record near the start, so the right one unlocks the ledger
// and every other record stays; a wrong one is refused and changes nothing.
TEST(DamageCases, AnEncryptedLedgerWithItsFirstRecordDamaged) {
  std::mt19937 rng(31);
  const sweep::Ledger l = sweep::MakeLedger(rng, 60, true);
  sweep::Damaged d = sweep::Whole(l.file);
  sweep::DoubleAt(&d, 290 + 40, 1);
  const std::vector<uint32_t> intact = sweep::IntactRecords(d, 60);
  ASSERT_EQ(intact.size(), 59u);
  for (const bool right : {false, true}) {
    SCOPED_TRACE(right ? "the right password" : "a wrong password");
    const Repaired r =
        RepairThroughTheButton(d.bytes, {right ? l.password : "wrongpw1"});
    ASSERT_FALSE(r.messages.empty());
    if (!right) {
      EXPECT_EQ(r.messages[0], "암호가 틀립니다.");
      EXPECT_EQ(r.after, d.bytes);
      continue;
    }
    EXPECT_EQ(sweep::JudgeRepair(l.plain, 60, intact, r.after), "");
    EXPECT_EQ(CountOf(r.after), 60u);
  }
}

// A byte doubled halfway through ledgers whose dates cannot anchor the
// records after it: far in the future (the household's entries planned for
// 2064), or blank. The records after the shift are still found, by records
// that read as a writer writes them, and put back; none is cut.
TEST(DamageCases, AShiftBeforeRecordsWithoutAnchoringDates) {
  for (const char* date : {"20640315", "        "}) {
    SCOPED_TRACE(date);
    std::mt19937 rng(11);
    sweep::Ledger l = sweep::MakeLedger(rng, 120, false);
    for (uint32_t r = 0; r < 120; ++r) {
      l.file.replace(290 + size_t(r) * 199 + 1, 8, date);
      l.plain.replace(290 + size_t(r) * 199 + 1, 8, date);
    }
    sweep::Damaged d = sweep::Whole(l.file);
    sweep::DoubleAt(&d, 290 + 60 * 199 + 100, 1);
    const std::vector<uint32_t> intact = sweep::IntactRecords(d, 120);
    ASSERT_EQ(intact.size(), 119u);
    const std::string after = RepairThroughTheButton(d.bytes).after;
    EXPECT_EQ(sweep::JudgeRepair(l.plain, 120, intact, after), "");
    EXPECT_EQ(CountOf(after), 120u);
  }
}

// A ledger every text of which reads as no code page 949 text, whose flags,
// dates and amounts still prove its layout: repaired, each text mended to
// "???", every date and amount kept, no record taken for nothing.
TEST(DamageCases, ALedgerWhoseEveryTextIsUnreadable) {
  std::mt19937 rng(7);
  const sweep::Ledger l = sweep::MakeLedger(rng, 80, false);
  // The texts: the fields after the date, up to the amounts.
  constexpr size_t kTexts = 1 + 8, kTextsEnd = 1 + 8 + 30 + 30 + 40 + 30 + 30;
  std::string damaged = l.file;
  for (uint32_t r = 0; r < 80; ++r) {
    const size_t at = 290 + size_t(r) * 199;
    std::fill(damaged.begin() + long(at + kTexts),
              damaged.begin() + long(at + kTextsEnd), '\x01');
  }
  const std::string after = RepairThroughTheButton(damaged).after;
  ASSERT_EQ(after.size(), l.plain.size());
  EXPECT_EQ(CountOf(after), 80u);
  for (uint32_t r = 0; r < 80; ++r) {
    SCOPED_TRACE(r);
    const size_t at = 290 + size_t(r) * 199;
    // The flag, the date and the amounts as they were.
    EXPECT_EQ(after.substr(at, kTexts), l.plain.substr(at, kTexts));
    EXPECT_EQ(after.substr(at + kTextsEnd, 30),
              l.plain.substr(at + kTextsEnd, 30));
    EXPECT_EQ(after.substr(at + kTexts, 3), "???");
  }
}

}  // namespace
}  // namespace pamiro::testing
