// Which entry answers a requested name, and which entries are no plain files.
#include "zip/unzdll/entry_selection.h"

#include <gtest/gtest.h>

namespace pamiro::zip {
namespace {

TEST(EntrySelectionTest, SelectsByBareNameWithTopLevelFirst) {
  struct Case {
    std::vector<std::string> stored;
    std::string requested;
    std::optional<size_t> expected;
  } cases[] = {
      {{"MAIN.DBF"}, "main.dbf", 0},
      {{"old/main.dbf"}, "main.dbf", 0},
      {{"old\\main.dbf"}, "main.dbf", 0},
      {{"old/main.dbf", "main.dbf"},
       "main.dbf",
       1},  // the top-level entry wins
      {{"a/main.dbf", "b/main.dbf"}, "main.dbf", 0},  // else the first in order
      {{"domain.dbf", "main.dbf.bak"}, "main.dbf", std::nullopt},
      {{"C:main.dbf"}, "main.dbf", std::nullopt},
      {{"../main.dbf"}, "main.dbf", 0},  // lands under the bare name only
      {{"old/"}, "old", std::nullopt},   // directory entry has no bare name
      {{"\xb9\xe9\xbe\xf7/main.dbf"}, "main.dbf", 0},
      {{"\xc0\xcc.dbf"},
       "\xe0\xcc.dbf",
       std::nullopt},  // only A-Z fold, no other byte
      {{"main.dbf"},
       "../main.dbf",
       std::nullopt},  // a request must be a bare name
      {{".."}, "..", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectEntry(c.stored, c.requested), c.expected)
        << c.requested << " in " << c.stored[0];
  }
}

TEST(EntrySelectionTest, BareFileNames) {
  EXPECT_TRUE(IsBareFileName("main.dbf"));
  EXPECT_TRUE(IsBareFileName("\xb0\xa1.txt"));
  const std::string bads[] = {
      "", ".", "..", "a/b", "a\\b", "/main.dbf", std::string("a\0b", 3)};
  for (const std::string& bad : bads) {
    EXPECT_FALSE(IsBareFileName(bad)) << bad;
  }
}

TEST(EntrySelectionTest, RecognisesEntriesThatAreNoPlainFiles) {
  constexpr uint8_t kUnix = 3, kDos = 0;
  // The type bits of a Unix mode as archives store them, on any system.
  constexpr uint32_t kFifo = 0010000, kCharDevice = 0020000, kDir = 0040000,
                     kBlockDevice = 0060000, kRegular = 0100000,
                     kLink = 0120000;
  struct Case {
    uint8_t system;
    uint32_t attributes;
    bool plain;
  } cases[] = {
      {kUnix, (kRegular | 0644u) << 16, true},
      {kUnix, 0644u << 16, true},  // no type bits: a plain file
      {kUnix, (kLink | 0777u) << 16, false},
      {kUnix, (kDir | 0755u) << 16 | 0x10, false},
      {kUnix, (kCharDevice | 0666u) << 16, false},
      {kUnix, (kBlockDevice | 0666u) << 16, false},
      {kUnix, (kFifo | 0666u) << 16, false},
      {kDos, 0x20, true},
      {kDos, 0x10, false},
      {kDos, 0xA1FF0000u, true},  // type bits mean nothing from another system
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NonFileReason(c.system, c.attributes).empty(), c.plain)
        << std::hex << c.attributes;
  }
}

}  // namespace
}  // namespace pamiro::zip
