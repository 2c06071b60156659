// The era of the seeks kept under one filter: which settings its outcomes were
// kept under, and the generation that Age counts up and empties.
#include "engine/table/seek_era.h"

#include <gtest/gtest.h>

namespace pamiro::engine {
namespace {

TEST(SeekEra, KnowsWhichSettingsItsOutcomesWereKeptUnder) {
  SeekEra era;
  EXPECT_FALSE(era.holds_outcomes());
  EXPECT_EQ(era.generation(), 0u);
  era.NoteKept(true, false);
  EXPECT_TRUE(era.holds_outcomes());
  EXPECT_TRUE(era.kept_only_under(true, false));
  EXPECT_FALSE(era.kept_only_under(false, false));
  EXPECT_FALSE(era.kept_only_under(true, true));
  EXPECT_FALSE(era.kept_only_under(false, true));
  era.NoteKept(true, false);  // again under the same: still only those
  EXPECT_TRUE(era.kept_only_under(true, false));
  era.NoteKept(false, true);
  EXPECT_FALSE(era.kept_only_under(true, false));
  EXPECT_FALSE(era.kept_only_under(false, true));
}

TEST(SeekEra, AgeStartsAnEmptyGeneration) {
  SeekEra era;
  era.NoteKept(false, false);
  era.Age();
  EXPECT_EQ(era.generation(), 1u);
  EXPECT_FALSE(era.holds_outcomes());
  EXPECT_FALSE(era.kept_only_under(false, false));
  era.NoteKept(true, true);
  EXPECT_TRUE(era.kept_only_under(true, true));
  era.Age();
  era.Age();
  EXPECT_EQ(era.generation(), 3u);
}

}  // namespace
}  // namespace pamiro::engine
