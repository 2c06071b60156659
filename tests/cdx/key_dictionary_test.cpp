// What KeyDictionary refuses, and that a refusal leaves it as it was.
#include "engine/cdx/key_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pamiro::cdx::testing {
namespace {

const uint8_t* Key(const char* text) {
  return reinterpret_cast<const uint8_t*>(text);
}

std::vector<std::pair<std::string, uint32_t>> Drain(KeyDictionary& d) {
  d.Finish();
  std::vector<std::pair<std::string, uint32_t>> out;
  const uint8_t* key;
  uint32_t recno;
  while (d.Next(&key, &recno))
    out.emplace_back(std::string(reinterpret_cast<const char*>(key), 3), recno);
  return out;
}

TEST(KeyDictionaryTest, RefusesAFallingRecordAndAKeyTooManyAndStaysAsItWas) {
  KeyDictionary d(3, 2);
  EXPECT_TRUE(d.Add(Key("bbb"), 2));
  EXPECT_TRUE(d.Add(Key("aaa"), 5));
  EXPECT_FALSE(d.Add(Key("aaa"), 5));  // not above the last record
  EXPECT_FALSE(d.Add(Key("bbb"), 4));
  EXPECT_FALSE(d.Add(Key("ccc"), 9));  // a third distinct key
  EXPECT_TRUE(d.Add(Key("bbb"), 7));
  EXPECT_EQ(d.entries(), 3u);
  std::vector<std::pair<std::string, uint32_t>> as_added;
  // Copies the key: the view handed to the callback is the dictionary's.
  d.ForEachAsAdded([&](const uint8_t* key, uint32_t recno) {
    as_added.emplace_back(std::string(reinterpret_cast<const char*>(key), 3),
                          recno);
  });
  EXPECT_EQ(as_added, (std::vector<std::pair<std::string, uint32_t>>{
                          {"bbb", 2}, {"aaa", 5}, {"bbb", 7}}));
  EXPECT_EQ(Drain(d), (std::vector<std::pair<std::string, uint32_t>>{
                          {"aaa", 5}, {"bbb", 2}, {"bbb", 7}}));
}

TEST(KeyDictionaryTest, ManyKeysGrowTheTableAndKeepTheirRecords) {
  // Enough keys to grow the table several times; each key's records stay
  // its own.
  KeyDictionary d(3, 1 << 16);
  std::vector<std::pair<std::string, uint32_t>> want;
  uint32_t recno = 0;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 5000; ++k) {
      char text[4];
      std::snprintf(text, sizeof text, "%03d", (k * 37) % 1000);
      ASSERT_TRUE(d.Add(Key(text), ++recno));
      want.emplace_back(text, recno);
    }
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Drain(d), want);
}

}  // namespace
}  // namespace pamiro::cdx::testing
