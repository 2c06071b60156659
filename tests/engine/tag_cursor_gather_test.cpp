// The record numbers a cursor gathers ahead of itself (for a table's
// read-ahead) are those its own walk reaches, in the same order, from any
// entry, either way, up to any count, and the cursor stays where it was: on a
// tag of many leaves, and after inserts that are still gathered in memory or
// went in since the cursor last moved.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/cdx/index_file.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace pamiro::cdx {
namespace {

std::string Key(uint32_t n) {
  char text[9];
  std::snprintf(text, sizeof text, "k%07u", unsigned(n));
  return text;
}

// The walk itself from the cursor's entry: up to `max` record numbers.
std::vector<uint32_t> Walked(IndexFile& index, std::string_view key,
                             uint32_t recno, bool forward, size_t max) {
  std::vector<uint32_t> out;
  auto walker = index.NewCursor(1);
  Status s = walker->SeekExact(key, recno);
  EXPECT_TRUE(s.ok()) << s.ToString();
  while (s.ok() && walker->valid() && out.size() < max) {
    out.push_back(walker->recno());
    s = forward ? walker->Next() : walker->Prev();
  }
  EXPECT_TRUE(s.ok()) << s.ToString();
  return out;
}

TEST(TagCursorGather, GathersWhatTheWalkReachesAndStaysPut) {
  pamiro::testing::TempDir dir;
  platform::FileSystem& fs = platform::FileSystem::Default();
  auto created = IndexFile::Create(fs, dir.File("gather.cdx"));
  ASSERT_TRUE(created.ok());
  std::unique_ptr<IndexFile> index = std::move(*created);
  TagInfo info;
  info.name = "K";
  info.key_expr = "k";
  info.key_len = 8;
  // Keys repeat (runs of equal keys cross leaves), record numbers in random
  // order.
  std::mt19937 rng(3);
  constexpr uint32_t kRecords = 6000;
  auto builder = index->StartTag(info, KeyType::kCharacter, kRecords + 500);
  ASSERT_TRUE(builder.ok());
  for (uint32_t r = 1; r <= kRecords; ++r)
    ASSERT_TRUE((*builder)->Add(Key(rng() % 900), r).ok());
  ASSERT_TRUE((*builder)->Finish().ok());

  auto cursor = index->NewCursor(1);
  uint32_t next_recno = kRecords + 1;
  for (int round = 0; round < 40; ++round) {
    // Somewhere in the tag: its ends, or a sought key.
    Status s;
    switch (round % 4) {
      case 0:
        s = cursor->First();
        break;
      case 1:
        s = cursor->Last();
        break;
      default:
        s = cursor->Seek(Key(rng() % 950));
    }
    ASSERT_TRUE(s.ok());
    if (!cursor->valid()) continue;
    // Entries inserted after the cursor stood still: gathered in memory on
    // odd rounds, put in by another cursor's look on the others.
    for (int n = int(rng() % 3); n > 0; --n)
      ASSERT_TRUE(index->Insert(1, Key(rng() % 900), next_recno++).ok());
    if (round % 2 == 0) ASSERT_TRUE(index->NewCursor(1)->First().ok());

    const std::string key(cursor->key());
    const uint32_t recno = cursor->recno();
    for (bool forward : {true, false}) {
      for (size_t max : {size_t(0), size_t(1), size_t(57), size_t(100000)}) {
        SCOPED_TRACE("round " + std::to_string(round) + " key " + key +
                     (forward ? " forward" : " backward") + " max " +
                     std::to_string(max));
        std::vector<uint32_t> gathered = {7};  // appended to, never cleared
        ASSERT_TRUE(cursor->GatherRecnos(forward, max, &gathered).ok());
        std::vector<uint32_t> want = {7};
        if (max > 1) {
          const std::vector<uint32_t> walked =
              Walked(*index, key, recno, forward, max - 1);
          want.insert(want.end(), walked.begin(), walked.end());
        }
        EXPECT_EQ(gathered, want);
        ASSERT_TRUE(cursor->valid());
        EXPECT_EQ(cursor->key(), key);
        EXPECT_EQ(cursor->recno(), recno);
      }
    }
    // And the cursor walks on as if nothing had been gathered.
    const std::vector<uint32_t> walked = Walked(*index, key, recno, true, 4);
    std::vector<uint32_t> own;
    for (s = Status::OK(); s.ok() && cursor->valid() && own.size() < 4;
         s = cursor->Next())
      own.push_back(cursor->recno());
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(own, walked);
  }
}

}  // namespace
}  // namespace pamiro::cdx
