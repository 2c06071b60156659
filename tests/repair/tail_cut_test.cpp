// The cut of the bytes past the counted records: whole records of them leave
// the file behind an end marker; a partial record, or less, stays untouched.
#include "repair/tail_cut.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pamiro::repair {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A file of a 10-byte header and three 5-byte records, then `tail`.
std::string Table(const std::string& tail) {
  return std::string(10, 'h') + "aaaaabbbbbccccc" + tail;
}
const RecordsEnd kEnd{10, 5, 3};

TEST(TailCut, WholeRecordsPastTheCountAreCutBehindAnEndMarker) {
  struct Case {
    const char* label;
    std::string tail;
    std::string tail_after;
    uint64_t cut;
  };
  const Case cases[] = {
      {"nothing past the records", "", "", 0},
      {"the end marker alone", "\x1A", "\x1A", 0},
      {"a partial record", "ddd", "ddd", 0},
      {"the end marker and a partial record",
       "\x1A"
       "ddd",
       "\x1A"
       "ddd",
       0},
      {"one record of zeros", std::string(5, '\0'), "\x1A", 4},
      {"the end marker and two records of junk",
       "\x1A"
       "xxxxxyyyyy",
       "\x1A", 10},
      {"a record and a half of zeros", std::string(8, '\0'), "\x1A", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string path = dir.File("main.dbf");
    WriteFile(path, Table(c.tail));
    auto cut = CutBytesPastRecords(platform::FileSystem::Default(), path, kEnd);
    ASSERT_TRUE(cut.ok()) << cut.status().ToString();
    EXPECT_EQ(*cut, c.cut);
    EXPECT_EQ(ReadFile(path), Table(c.tail_after));
  }
}

TEST(TailCut, AFileHeldElsewhereIsNotCut) {
  TempDir dir;
  const std::string path = dir.File("main.dbf");
  WriteFile(path, Table(std::string(10, '\0')));
  auto held = platform::FileSystem::Default().Open(
      path, platform::Access::kRead, platform::Share::kExclusive);
  ASSERT_TRUE(held.ok());
  auto cut = CutBytesPastRecords(platform::FileSystem::Default(), path, kEnd);
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.status().IsInUse()) << cut.status().ToString();
  held->reset();
  EXPECT_EQ(ReadFile(path), Table(std::string(10, '\0')));
}

}  // namespace
}  // namespace pamiro::repair
