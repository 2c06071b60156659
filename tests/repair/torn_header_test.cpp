// The rebuild of a torn header from the ledger's field list: taken only when
// the descriptors are gone and enough records prove the ledger's layout at
// one header length; the count from the records found.
#include "repair/torn_header.h"

#include <gtest/gtest.h>

#include "support/dbf_image.h"
#include "support/reference_ledger.h"
#include "support/temp_dir.h"

namespace pamiro::repair {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kLedger = testing::ReferenceLedgerPath();

HeaderPlanOptions Options() {
  HeaderPlanOptions o;
  o.convention.separator = '.';
  o.convention.order = DateConvention::Order::kYearMonthDay;
  o.current_year = 2026;
  return o;
}

HeaderPlan Rebuild(const std::string& image) {
  TempDir dir;
  const std::string path = dir.File("main.dbf");
  WriteFile(path, image);
  auto opened = platform::FileSystem::Default().Open(
      path, platform::Access::kRead, platform::Share::kDenyNone);
  EXPECT_TRUE(opened.ok());
  if (!opened.ok()) return {};
  auto plan = RebuildTornHeader(**opened, image.size(), Options());
  EXPECT_TRUE(plan.ok()) << plan.status().ToString();
  return plan.ok() ? *plan : HeaderPlan{};
}

TEST(TornHeader, RebuiltWhenTheRecordsProveTheLedgersLayout) {
  struct Case {
    const char* label;
    size_t zeroed;      // bytes zeroed from the start
    size_t header_len;  // of the ledger before the damage
    uint32_t count;     // records the rebuilt header counts
  };
  const Case cases[] = {
      {"header and descriptors zeroed", testing::kLedgerHeaderLen, 290, 300},
      {"the first sector zeroed", 4096, 290, 300},
      {"the first 40 KB zeroed", 40960, 290, 300},
      {"a writer's 289-byte header zeroed", 289, 289, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string image = ReadFile(kLedger);
    if (c.header_len == 289) {  // no 0x00 after the 0x0D
      image.erase(289, 1);
      image[8] = char(289 & 0xFF);
    }
    const std::string header = image.substr(0, c.header_len);
    std::fill(image.begin(), image.begin() + c.zeroed, '\0');
    const HeaderPlan plan = Rebuild(image);
    ASSERT_TRUE(plan.found);
    EXPECT_EQ(plan.header_len, c.header_len);
    EXPECT_EQ(plan.record_len, testing::kLedgerRecordLen);
    EXPECT_EQ(plan.record_count, c.count);
    EXPECT_FALSE(plan.encrypted);
    ASSERT_EQ(plan.mended.size(), c.header_len);
    // The descriptors and the lengths are the application's own bytes; the
    // date and the count (bytes 1-7) and byte 28 may differ.
    EXPECT_EQ(plan.mended.substr(8, 4), header.substr(8, 4));
    EXPECT_EQ(plan.mended.substr(32), header.substr(32));
    EXPECT_EQ(plan.mended[0], '\x03');
  }
}

TEST(TornHeader, NotRebuiltWithoutProof) {
  std::string ledger = ReadFile(kLedger);
  std::string zeroed = ledger;
  std::fill(zeroed.begin(), zeroed.begin() + testing::kLedgerHeaderLen, '\0');
  // A table with a field the ledger does not have: 209-byte records.
  std::vector<std::string> rows;
  for (size_t r = 0; r < 40; ++r)
    rows.push_back(
        ledger.substr(testing::kLedgerHeaderLen + r * testing::kLedgerRecordLen,
                      testing::kLedgerRecordLen) +
        "note      ");
  std::vector<testing::ImageField> fields = {
      {"GDATE", 'D', 8}, {"GEORAE", 'C', 30}, {"TYPE", 'C', 30},
      {"CONT", 'C', 40}, {"STATE", 'C', 30},  {"WHO", 'C', 30},
      {"MIN", 'N', 15},  {"MOUT", 'N', 15},   {"MEMO2", 'C', 10}};
  std::string other = testing::DbfImage(fields, rows);
  std::fill(other.begin(), other.begin() + 32 + 32 * 9 + 2, '\0');
  struct Case {
    const char* label;
    std::string image;
  };
  const Case cases[] = {
      {"descriptors still there", ledger},
      {"another layout", other},
      {"too few records", zeroed.substr(0, testing::kLedgerHeaderLen +
                                               5 * testing::kLedgerRecordLen)},
      {"records that are zeros too",
       zeroed.substr(0, testing::kLedgerHeaderLen) +
           std::string(20 * testing::kLedgerRecordLen, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(Rebuild(c.image).found);
  }
}

}  // namespace
}  // namespace pamiro::repair
