// KeyDictionary on its own: what it refuses, that a refusal leaves it as it
// was, that entries grouped by a beginning of their keys come out as a plain
// sort, and the count of distinct beginnings a shorter group is chosen by.
#include "engine/cdx/key_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pamiro::cdx::testing {
namespace {

using Entries = std::vector<std::pair<std::string, uint32_t>>;

const uint8_t* Key(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

Entries Drain(KeyDictionary& d, size_t key_len) {
  d.Finish();
  Entries out;
  const uint8_t* key;
  uint32_t recno;
  while (d.Next(&key, &recno))
    out.emplace_back(std::string(reinterpret_cast<const char*>(key), key_len),
                     recno);
  return out;
}

TEST(KeyDictionaryTest, RefusesAGroupTooManyAndStaysAsItWas) {
  KeyDictionary d(3, 3, 2);
  EXPECT_TRUE(d.Add(Key("bbb"), 7));
  EXPECT_TRUE(d.Add(Key("aaa"), 5));
  EXPECT_FALSE(d.Add(Key("ccc"), 9));  // a third distinct key
  EXPECT_TRUE(d.Add(Key("bbb"), 2));   // record numbers in any order
  EXPECT_EQ(d.entries(), 3u);
  Entries as_added;
  d.ForEachAsAdded([&](const uint8_t* key, uint32_t recno) {
    as_added.emplace_back(std::string(reinterpret_cast<const char*>(key), 3),
                          recno);
  });
  EXPECT_EQ(as_added, (Entries{{"bbb", 7}, {"aaa", 5}, {"bbb", 2}}));
  EXPECT_EQ(Drain(d, 3), (Entries{{"aaa", 5}, {"bbb", 2}, {"bbb", 7}}));
}

TEST(KeyDictionaryTest, RefusesATailTooMany) {
  // Keys of 8 bytes: a group of 2, then a tail of 6 that takes one value
  // more than a dictionary holds.
  KeyDictionary d(8, 2, 16);
  Entries want;
  char text[9];
  for (uint32_t i = 0; i < KeyDictionary::kMaxDistinct; ++i) {
    std::snprintf(text, sizeof text, "g%u%06u", unsigned(i % 3), unsigned(i));
    ASSERT_TRUE(d.Add(Key(text), 2 * i + 1));
    want.emplace_back(text, 2 * i + 1);
  }
  std::snprintf(text, sizeof text, "g1%06u", 999999u);
  EXPECT_FALSE(d.Add(Key(text), 1));
  std::snprintf(text, sizeof text, "g2%06u", 5u);  // a tail it holds
  EXPECT_TRUE(d.Add(Key(text), 2));
  want.emplace_back(text, 2);
  EXPECT_EQ(d.entries(), want.size());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Drain(d, 8), want);
}

TEST(KeyDictionaryTest, GroupedEntriesComeOutAsAPlainSort) {
  // Keys of 10 bytes: one of 300 beginnings of 6 bytes, then 4 bytes that
  // take many values; the record numbers rise, fall back and repeat a key.
  for (const int group_len : {6, 8, 10}) {
    SCOPED_TRACE(group_len);
    KeyDictionary d(10, group_len, 1 << 16);
    std::mt19937 rng(9);
    Entries want;
    for (uint32_t i = 0; i < 40000; ++i) {
      char text[11];
      std::snprintf(text, sizeof text, "g%03u  %04u", unsigned(rng() % 300),
                    unsigned(rng() % 10000));
      const uint32_t recno = i < 30000 ? i + 1 : 70000 - i;
      ASSERT_TRUE(d.Add(Key(text), recno));
      want.emplace_back(text, recno);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Drain(d, 10), want);
  }
}

TEST(KeyDictionaryTest, CountsTheDistinctBeginningsOfEachLength) {
  KeyDictionary d(4, 4, 100);
  for (const char* k : {"abcd", "abce", "abzz", "b000", "abcd"})
    ASSERT_TRUE(d.Add(Key(k), 1));
  // "", "a"/"b", "ab"/"b0", "abc"/"abz"/"b00", then all four keys.
  EXPECT_EQ(d.DistinctPrefixes(), (std::vector<size_t>{0, 2, 2, 3, 4}));
}

}  // namespace
}  // namespace pamiro::cdx::testing
