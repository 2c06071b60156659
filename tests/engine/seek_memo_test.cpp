// The table of kept seek outcomes: every key added is found with its own
// outcome, through growth and among keys that share their first bytes, an
// outcome can be brought up to date in place, and Clear forgets all.
#include "engine/table/seek_memo.h"

#include <gtest/gtest.h>

#include <string>

namespace pamiro::engine {
namespace {

TEST(SeekMemo, KeysAreFoundWithTheirOwnOutcomesThroughGrowth) {
  SeekMemo memo;
  EXPECT_EQ(memo.Find("a"), nullptr);
  // Keys that are prefixes of one another, the empty key, and enough of them
  // to grow the table several times.
  std::string key;
  for (uint32_t i = 0; i < 1000; ++i) {
    memo.Add(key, {i + 1, i % 3 == 0, i % 7});
    key.push_back(char('a' + i % 26));
  }
  EXPECT_EQ(memo.size(), 1000u);
  key.clear();
  for (uint32_t i = 0; i < 1000; ++i) {
    const SeekMemo::Outcome* found = memo.Find(key);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->recno, i + 1);
    EXPECT_EQ(found->found, i % 3 == 0);
    EXPECT_EQ(found->generation, i % 7);
    key.push_back(char('a' + i % 26));
  }
  EXPECT_EQ(memo.Find(key), nullptr);  // one byte longer than any added
  EXPECT_EQ(memo.Find("b"), nullptr);
}

TEST(SeekMemo, OutcomesChangeInPlaceAndClearForgetsAll) {
  SeekMemo memo;
  memo.Add("k1", {3, true, 0});
  memo.Add("k2", {4, false, 0});
  *memo.Find("k1") = {9, false, 2};
  const SeekMemo& seen = memo;
  ASSERT_NE(seen.Find("k1"), nullptr);
  EXPECT_EQ(seen.Find("k1")->recno, 9u);
  EXPECT_FALSE(seen.Find("k1")->found);
  EXPECT_EQ(seen.Find("k1")->generation, 2u);
  EXPECT_EQ(seen.Find("k2")->recno, 4u);
  EXPECT_EQ(memo.key_bytes(), 4u);
  memo.Clear();
  EXPECT_EQ(memo.size(), 0u);
  EXPECT_EQ(memo.key_bytes(), 0u);
  EXPECT_EQ(memo.Find("k1"), nullptr);
  memo.Add("k1", {1, true, 0});
  EXPECT_EQ(memo.Find("k1")->recno, 1u);
}

}  // namespace
}  // namespace pamiro::engine
