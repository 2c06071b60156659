// The grid check over ledgers of several blocks: each record's fit is noted at
// its place, wherever it lies among the blocks the threads share.
#include "repair/grid_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace pamiro::repair {
namespace {

constexpr uint32_t kHeaderLen = 100;  // the check reads from here on alone
constexpr uint32_t kRecordLen = 1 + 8 + 20 + 10;

RecordView View() {
  return RecordView({{'D', 8, "GDATE"}, {'C', 20, "CONT"}, {'N', 10, "MIN"}},
                    kRecordLen,
                    {YearMonthDayConvention(true), 2026, false, {}});
}

std::string Record(uint64_t i) {
  std::string amount = std::to_string(i % 100000 + 1);
  std::string text = "entry " + std::to_string(i);
  return " 20240315" + text + std::string(20 - text.size(), ' ') +
         std::string(10 - amount.size(), ' ') + amount;
}

struct GridCase {
  const char* name;
  uint64_t records;
  std::optional<uint64_t> failing;  // a record whose date is no date
};

class GridChecks : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridChecks, NoteEachRecordsFitAtItsPlace) {
  const GridCase& c = GetParam();
  std::string bytes(kHeaderLen, '\0');
  for (uint64_t i = 0; i < c.records; ++i) {
    std::string rec = Record(i);
    if (c.failing && i == *c.failing) rec.replace(1, 8, "2024x315");
    bytes += rec;
  }
  bytes += '\x1A';
  testing::TempDir dir;
  testing::WriteFile(dir.File("t.dbf"), bytes);
  auto& fs = platform::FileSystem::Default();
  auto file = fs.Open(dir.File("t.dbf"), platform::Access::kRead,
                      platform::Share::kDenyNone);
  ASSERT_TRUE(file.ok());
  auto grid = CheckGrid(**file, bytes.size(), View(), kHeaderLen);
  ASSERT_TRUE(grid.ok()) << grid.status().message();
  ASSERT_EQ(grid->fits.size(), c.records);
  for (uint64_t i = 0; i < c.records; ++i) {
    const RecordFit want =
        c.failing && i == *c.failing ? RecordFit::kFails : RecordFit::kConfirms;
    ASSERT_EQ(grid->fits[i], want) << "record " << i;
  }
}

// The threads share blocks of 16,384 records.
INSTANTIATE_TEST_SUITE_P(
    Ledgers, GridChecks,
    ::testing::Values(GridCase{"small_sound", 100, std::nullopt},
                      GridCase{"three_blocks_sound", 40000, std::nullopt},
                      GridCase{"first_record", 40000, 0},
                      GridCase{"early", 40000, 5},
                      GridCase{"last_of_a_block", 40000, 16383},
                      GridCase{"first_of_a_block", 40000, 16384},
                      GridCase{"last_block", 40000, 39999}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pamiro::repair
