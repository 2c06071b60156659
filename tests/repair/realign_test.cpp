// The realignment of a shifted run of records, on small ledgers of the
// ledger's own layout: bytes lost or doubled at various places put back in
// line with every later record as it was, and files that no single shift
// explains left alone.
#include "repair/realign.h"

#include <gtest/gtest.h>

#include <random>

#include "support/dbf_image.h"
#include "support/temp_dir.h"

namespace pamiro::repair {
namespace {

using testing::DbfImage;
using testing::ImageField;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::vector<ImageField> kLedger = {
    {"GDATE", 'D', 8}, {"GEORAE", 'C', 30}, {"TYPE", 'C', 30},
    {"CONT", 'C', 40}, {"STATE", 'C', 30},  {"WHO", 'C', 30},
    {"MIN", 'N', 15},  {"MOUT", 'N', 15}};
constexpr size_t kRecordLen = 199;
constexpr size_t kHeaderLen = 32 + 32 * 8 + 2;
constexpr uint32_t kRecords = 60;

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string Amount(int v) {
  const std::string digits = std::to_string(v);
  return std::string(15 - digits.size(), ' ') + digits;
}

std::vector<std::string> Records() {
  std::vector<std::string> out;
  for (uint32_t r = 0; r < kRecords; ++r) {
    char date[9];
    std::snprintf(date, sizeof date, "2024%02u%02u", 1 + r % 12, 1 + r % 28);
    out.push_back(std::string(r % 9 == 4 ? "*" : " ") + date +
                  Padded("shop " + std::to_string(r), 30) + Padded("food", 30) +
                  Padded("lunch no. " + std::to_string(r), 40) +
                  Padded("card", 30) + Padded("Kim", 30) + Amount(0) +
                  Amount(1000 + int(r) * 37));
  }
  return out;
}

HeaderPlan PlanOf(uint32_t count) {
  HeaderPlan plan;
  plan.found = true;
  plan.header_len = kHeaderLen;
  plan.record_len = kRecordLen;
  plan.record_count = count;
  for (const ImageField& f : kLedger)
    plan.fields.push_back(FieldEntry{uint8_t(f.type), f.width, f.name});
  return plan;
}

RealignOptions Options() {
  RealignOptions o;
  o.convention.separator = '.';
  o.convention.order = DateConvention::Order::kYearMonthDay;
  o.current_year = 2026;
  return o;
}

struct Outcome {
  Realignment done;
  std::string after;
};

Outcome Realign(const std::string& image) {
  TempDir dir;
  const std::string path = dir.File("main.dbf");
  WriteFile(path, image);
  auto done = RealignShiftedRecords(platform::FileSystem::Default(), path,
                                    PlanOf(kRecords), Options());
  EXPECT_TRUE(done.ok()) << done.status().ToString();
  return Outcome{done.ok() ? *done : Realignment{}, ReadFile(path)};
}

size_t RecordAt(uint32_t r) { return kHeaderLen + r * kRecordLen; }

// Bytes lost or doubled inside record 31 (index 30): every other record is
// back at its place, byte for byte, the file has its length again, and the
// shift is reported with the first record out of place.
TEST(Realign, ABrokenRecordTakesTheShiftAndEveryOtherRecordIsBackInPlace) {
  struct Case {
    const char* label;
    size_t at;      // offset inside record 31
    int64_t shift;  // > 0 doubled, < 0 lost
    // Blanks of a text's padding lost or doubled: the broken record too comes
    // back byte for byte.
    bool all_back = false;
  };
  const Case cases[] = {
      {"a blank of a text's padding lost", 100, -1, true},
      {"the flag lost", 0, -1},
      {"a date digit lost", 3, -1},
      {"an amount's digit lost", 197, -1},
      {"five bytes lost", 60, -5},
      {"a text byte doubled", 40, 1},
      {"a blank doubled", 130, 1, true},
      {"seven bytes doubled", 10, 7},
      {"most of a record doubled", 20, 150},
  };
  const std::string good = DbfImage(kLedger, Records());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string damaged = good;
    const size_t at = RecordAt(30) + c.at;
    if (c.shift < 0) {
      damaged.erase(at, size_t(-c.shift));
    } else {
      damaged.insert(at, good.substr(at, size_t(c.shift)));
    }
    const Outcome run = Realign(damaged);
    ASSERT_TRUE(run.done.done);
    EXPECT_EQ(run.done.shift, c.shift);
    // Found at the broken record, or at the next when the broken one still
    // reads as a record.
    EXPECT_TRUE(run.done.record == 31 || run.done.record == 32)
        << run.done.record;
    ASSERT_EQ(run.after.size(), good.size());
    EXPECT_EQ(run.after.substr(0, RecordAt(30)), good.substr(0, RecordAt(30)));
    EXPECT_EQ(run.after.substr(RecordAt(31)), good.substr(RecordAt(31)));
    if (c.all_back) EXPECT_TRUE(run.after == good);
  }
}

// Files that no single shift explains are not written.
TEST(Realign, DamageThatNoShiftExplainsIsLeftAlone) {
  const std::string good = DbfImage(kLedger, Records());
  struct Case {
    const char* label;
    std::string image;
  };
  std::string zeroed = good;
  std::fill(zeroed.begin() + RecordAt(20), zeroed.begin() + RecordAt(40), '\0');
  std::string tail_junk = good;
  std::mt19937 rng(3);
  for (size_t i = RecordAt(50); i < tail_junk.size(); ++i)
    tail_junk[i] = char(rng());
  std::string two_shifts = good;
  two_shifts.erase(RecordAt(40) + 50, 1);
  two_shifts.erase(RecordAt(20) + 50, 3);
  const Case cases[] = {
      {"a sound ledger", good},
      {"records zeroed in the middle", zeroed},
      {"junk over the last records", tail_junk},
      {"two shifts", two_shifts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome run = Realign(c.image);
    EXPECT_FALSE(run.done.done);
    EXPECT_TRUE(run.after == c.image);
  }
}

}  // namespace
}  // namespace pamiro::repair
