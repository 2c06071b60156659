// Record-by-record updates: random inserts and deletes into empty and
// bulk-built tags, checked against a sorted model and against every tree rule
// by walking the written pages; cursors across updates; tag replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/cdx/cdx_test_util.h"
#include "engine/cdx/key_codec.h"
#include "platform/file_system.h"

namespace pamiro::cdx::testing {
namespace {

struct UpdateCase {
  const char* name;
  int key_len;
  KeyType type;
  int bulk_keys;  // built by StartTag before the inserts
  int inserts;
  uint32_t max_recno;  // record numbers drawn from 1..max_recno
  int key_variety;     // distinct key stems: small means many duplicates
  bool shared_prefix;  // keys share a long common prefix
  int deletes;
};

const UpdateCase kUpdateCases[] = {
    {"EmptyCharTag", 38, KeyType::kCharacter, 0, 3000, 5000, 100000, false, 0},
    {"IntoBulkBuilt", 38, KeyType::kCharacter, 2000, 2000, 4000, 100000, false,
     0},
    {"ManyDuplicates", 30, KeyType::kCharacter, 500, 3000, 4000, 7, false, 0},
    {"LongSharedPrefix", 78, KeyType::kCharacter, 0, 2000, 1000, 100000, true,
     0},
    // Record numbers pass the 3-byte entries' limit, so leaves widen.
    {"WidensEntries", 78, KeyType::kCharacter, 300, 2000, 200000, 100000, false,
     0},
    {"WideKeysWidenAgain", 130, KeyType::kCharacter, 0, 1500, 20000000, 100000,
     true, 0},
    {"DateKeys", 8, KeyType::kDate, 1000, 3000, 8000, 3000, false, 0},
    {"DeletesToo", 38, KeyType::kCharacter, 1500, 1500, 4000, 200, false, 2500},
    {"DeleteEverything", 10, KeyType::kCharacter, 800, 400, 2000, 300, true,
     100000},
};

std::string MakeKey(const UpdateCase& c, std::mt19937& rng) {
  std::string key;
  if (c.type == KeyType::kDate)
    return EncodeDateKey(2451545 + int64_t(rng() % c.key_variety));
  if (c.shared_prefix) key.assign(c.key_len - 6, 'P');
  key += std::to_string(rng() % c.key_variety);
  key.resize(std::min<size_t>(key.size(), c.key_len), ' ');
  key.resize(c.key_len, ' ');
  return key;
}

class UpdateTest : public ::testing::TestWithParam<UpdateCase> {};

// `gather`: inserts wait and go in sorted (deletes and reads put them in
// first), or each goes in at once.
void RunUpdateCase(const UpdateCase& c, bool gather) {
  std::mt19937 rng(1234);
  pamiro::testing::TempDir dir;
  const std::string path = dir.File("t.cdx");
  IndexOptions options;
  options.gather_inserts = gather;
  options.cache_pages = 16;  // eviction and write-back happen all the time
  auto index =
      IndexFile::Create(platform::FileSystem::Default(), path, options);
  ASSERT_TRUE(index.ok());
  std::set<Entry> model;
  TagInfo info{"T", "expr", "", uint16_t(c.key_len), false, false};
  // The bulk part uses small record numbers, so later inserts must widen
  // leaves.
  const uint32_t bulk_max = std::min<uint32_t>(c.max_recno, 1000);
  auto builder = (*index)->StartTag(info, c.type, bulk_max);
  ASSERT_TRUE(builder.ok());
  for (int i = 0; i < c.bulk_keys; ++i) {
    Entry e{MakeKey(c, rng), 1 + rng() % bulk_max};
    if (!model.insert(e).second) continue;
    ASSERT_TRUE((*builder)->Add(e.first, e.second).ok());
  }
  auto n = (*builder)->Finish();
  ASSERT_TRUE(n.ok());
  for (int i = 0; i < c.inserts; ++i) {
    Entry e{MakeKey(c, rng), 1 + rng() % c.max_recno};
    model.insert(e);
    ASSERT_TRUE((*index)->Insert(*n, e.first, e.second).ok()) << i;
  }
  std::vector<Entry> doomed(model.begin(), model.end());
  std::shuffle(doomed.begin(), doomed.end(), rng);
  doomed.resize(std::min<size_t>(doomed.size(), c.deletes));
  for (const Entry& e : doomed) {
    ASSERT_TRUE((*index)->Delete(*n, e.first, e.second).ok());
    model.erase(e);
  }
  EXPECT_TRUE(
      (*index)->Delete(*n, std::string(c.key_len, '~'), 1).IsNotFound());

  std::vector<Entry> walked;
  ASSERT_TRUE(ReadTag(**index, *n, &walked).ok());
  EXPECT_EQ(walked, std::vector<Entry>(model.begin(), model.end()));
  ASSERT_TRUE((*index)->Flush().ok());
  index->reset();

  std::string image = pamiro::testing::ReadFile(path);
  if (c.max_recno > 0xFFFFFF) {
    // Record numbers past 2^24 need 6-byte entries with 130-byte keys.
    bool wide = false;
    for (size_t p = 0xA00; p < image.size(); p += kPageSize)
      wide |= (image[p] & 2) && image[p + 23] == 6;
    EXPECT_TRUE(wide);
  }
  std::map<std::string, std::vector<Entry>> on_disk;
  EXPECT_EQ(CheckIndexImage(image, {{"T", PadByteFor(c.type)}}, &on_disk), "");
  EXPECT_EQ(on_disk["T"], std::vector<Entry>(model.begin(), model.end()));

  auto reopened = IndexFile::Open(platform::FileSystem::Default(), path);
  ASSERT_TRUE(reopened.ok()) << reopened.status().ToString();
  ASSERT_TRUE((*reopened)->SetKeyType(1, c.type).ok());
  std::vector<Entry> again;
  ASSERT_TRUE(ReadTag(**reopened, 1, &again).ok());
  EXPECT_EQ(again.size(), model.size());
}

TEST_P(UpdateTest, TreeStaysValidAndOrdered) {
  for (bool gather : {false, true}) {
    SCOPED_TRACE(gather ? "inserts gathered" : "inserts one by one");
    RunUpdateCase(GetParam(), gather);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateTest, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

TEST(UpdateTest, RootKeepsItsOffsetThroughSplits) {
  pamiro::testing::TempDir dir;
  auto index =
      IndexFile::Create(platform::FileSystem::Default(), dir.File("r.cdx"));
  ASSERT_TRUE(index.ok());
  auto builder = (*index)->StartTag({"R", "r", "", 20, false, false},
                                    KeyType::kCharacter, 0);
  ASSERT_TRUE(builder.ok());
  ASSERT_EQ(*(*builder)->Finish(), 1);
  for (uint32_t i = 1; i <= 5000; ++i) {
    std::string key = std::to_string(i * 7919 % 10007);
    key.resize(20, ' ');
    ASSERT_TRUE((*index)->Insert(1, key, i).ok());
  }
  ASSERT_TRUE((*index)->Flush().ok());
  std::string image = pamiro::testing::ReadFile(dir.File("r.cdx"));
  // Header at 0x600, first (root) leaf at 0xA00; depth grew, root stayed.
  EXPECT_EQ(DecodeLE32(reinterpret_cast<const uint8_t*>(image.data()) + 0x600),
            0xA00u);
  Node root;
  ASSERT_TRUE(DecodeNode(reinterpret_cast<const uint8_t*>(image.data()) + 0xA00,
                         20, ' ', image.size(), &root)
                  .ok());
  EXPECT_TRUE(root.is_root());
  EXPECT_FALSE(root.is_leaf());
  EXPECT_EQ(CheckIndexImage(image, {}), "");
}

TEST(UpdateTest, UniqueTagKeepsTheFirstRecordOfAKey) {
  pamiro::testing::TempDir dir;
  auto index =
      IndexFile::Create(platform::FileSystem::Default(), dir.File("u.cdx"));
  ASSERT_TRUE(index.ok());
  auto builder = (*index)->StartTag({"U", "u", "", 4, true, false},
                                    KeyType::kCharacter, 10);
  ASSERT_TRUE(builder.ok());
  ASSERT_TRUE((*builder)->Add("B   ", 3).ok());
  ASSERT_TRUE((*builder)->Add("A   ", 5).ok());
  ASSERT_TRUE((*builder)->Add("A   ", 2).ok());
  ASSERT_TRUE((*builder)->Finish().ok());
  ASSERT_TRUE((*index)->Insert(1, "B   ", 1).ok());
  ASSERT_TRUE((*index)->Insert(1, "C   ", 9).ok());
  std::vector<Entry> entries;
  ASSERT_TRUE(ReadTag(**index, 1, &entries).ok());
  EXPECT_EQ(entries,
            (std::vector<Entry>{{"A   ", 2}, {"B   ", 3}, {"C   ", 9}}));
}

TEST(UpdateTest, CursorFollowsItsEntryAcrossInserts) {
  pamiro::testing::TempDir dir;
  auto index =
      IndexFile::Create(platform::FileSystem::Default(), dir.File("c.cdx"));
  ASSERT_TRUE(index.ok());
  auto builder = (*index)->StartTag({"C", "c", "", 8, false, false},
                                    KeyType::kCharacter, 0);
  ASSERT_TRUE(builder.ok());
  ASSERT_TRUE((*builder)->Finish().ok());
  auto key = [](int i) {
    std::string k = std::to_string(100000 + i);
    k.resize(8, ' ');
    return k;
  };
  for (int i = 0; i < 2000; i += 2)
    ASSERT_TRUE((*index)->Insert(1, key(i), i + 1).ok());
  auto cursor = (*index)->NewCursor(1);
  ASSERT_TRUE(cursor->Seek(key(1000)).ok());
  ASSERT_EQ(cursor->key(), key(1000));
  // Splits all around the cursor's leaf.
  for (int i = 1; i < 2000; i += 2)
    ASSERT_TRUE((*index)->Insert(1, key(i), i + 1).ok());
  ASSERT_TRUE(cursor->Next().ok());
  EXPECT_EQ(cursor->key(), key(1001));
  ASSERT_TRUE(cursor->Prev().ok());
  ASSERT_TRUE(cursor->Prev().ok());
  EXPECT_EQ(cursor->key(), key(999));
  // The current entry deleted: Next lands on its successor.
  ASSERT_TRUE((*index)->Delete(1, key(999), 1000).ok());
  ASSERT_TRUE(cursor->Next().ok());
  EXPECT_EQ(cursor->key(), key(1000));
}

TEST(UpdateTest, ReplacingATagFreesItsPagesForReuse) {
  pamiro::testing::TempDir dir;
  const std::string path = dir.File("d.cdx");
  auto index = IndexFile::Create(platform::FileSystem::Default(), path);
  ASSERT_TRUE(index.ok());
  for (const char* name : {"first", "second"}) {
    auto builder = (*index)->StartTag({name, "x", "", 10, false, false},
                                      KeyType::kCharacter, 3000);
    ASSERT_TRUE(builder.ok());
    for (uint32_t r = 1; r <= 3000; ++r) {
      std::string k = std::to_string(r * 31 % 3001);
      k.resize(10, ' ');
      ASSERT_TRUE((*builder)->Add(k, r).ok());
    }
    ASSERT_TRUE((*builder)->Finish().ok());
  }
  ASSERT_TRUE((*index)->Flush().ok());
  const size_t size_before = pamiro::testing::ReadFile(path).size();
  // Same name, any case: the old tag goes, its pages are reused.
  auto builder = (*index)->StartTag({"FIRST", "y", "", 10, false, false},
                                    KeyType::kCharacter, 3000);
  ASSERT_TRUE(builder.ok());
  ASSERT_TRUE((*builder)->Add("only      ", 1).ok());
  auto n = (*builder)->Finish();
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 2);
  EXPECT_EQ((*index)->tag(1).name, "SECOND");
  EXPECT_EQ((*index)->tag(2).key_expr, "y");
  ASSERT_TRUE((*index)->Flush().ok());
  std::string image = pamiro::testing::ReadFile(path);
  EXPECT_EQ(image.size(),
            size_before + 2 * kPageSize);  // only the new header grew the file
  EXPECT_NE(DecodeLE32(reinterpret_cast<const uint8_t*>(image.data()) + 4), 0u);
  EXPECT_EQ(CheckIndexImage(image, {}), "");
}

TEST(UpdateTest, RefusesBadTagDefinitions) {
  pamiro::testing::TempDir dir;
  auto index =
      IndexFile::Create(platform::FileSystem::Default(), dir.File("b.cdx"));
  ASSERT_TRUE(index.ok());
  const TagInfo bad[] = {
      {"", "x", "", 10, false, false},
      {"K", "x", "", 0, false, false},
      {"K", "x", "", 241, false, false},
      {"K", std::string(400, 'x'), std::string(111, 'y'), 10, false, false},
  };
  for (const TagInfo& info : bad) {
    EXPECT_FALSE((*index)->StartTag(info, KeyType::kCharacter, 1).ok())
        << info.key_len;
  }
  auto builder = (*index)->StartTag({"K", "x", "", 4, false, false},
                                    KeyType::kCharacter, 1);
  ASSERT_TRUE(builder.ok());
  EXPECT_FALSE((*builder)->Add("too long", 1).ok());
  ASSERT_TRUE((*builder)->Finish().ok());
  EXPECT_FALSE((*index)->Insert(1, "abc", 1).ok());
  EXPECT_FALSE((*index)->Insert(2, "abcd", 1).ok());
}

}  // namespace
// Appends to several tags sharing one small cache, the way a table appends
// records: rising record numbers, keys rising within each group, so most
// inserts land at the end of a group and many at the end of a leaf. A cursor
// reads between the inserts. Every tag must come out complete and valid.
TEST(UpdateTest, AppendsToSeveralTagsThroughASmallCache) {
  pamiro::testing::TempDir dir;
  const std::string path = dir.File("a.cdx");
  IndexOptions options;
  options.cache_pages = 16;
  auto index =
      IndexFile::Create(platform::FileSystem::Default(), path, options);
  ASSERT_TRUE(index.ok());
  const int lens[3] = {8, 38, 78};
  const int groups[3] = {1, 7, 40};
  std::vector<std::set<Entry>> model(3);
  for (int t = 0; t < 3; ++t) {
    TagInfo info{"T" + std::to_string(t), "expr", "",
                 uint16_t(lens[t]),       false,  false};
    auto b = (*index)->StartTag(info, KeyType::kCharacter, 0);
    ASSERT_TRUE(b.ok());
    ASSERT_TRUE((*b)->Finish().ok());
  }
  auto cursor = (*index)->NewCursor(2);
  std::mt19937 rng(99);
  for (uint32_t recno = 1; recno <= 6000; ++recno) {
    for (int t = 0; t < 3; ++t) {
      std::string key = "g" + std::to_string(rng() % groups[t]);
      key.resize(lens[t] - 8, ' ');
      key += std::to_string(20000000 + recno / 3);  // eight rising digits
      model[t].insert({key, recno});
      ASSERT_TRUE((*index)->Insert(t + 1, key, recno).ok()) << recno;
    }
    if (recno % 97 == 0) {
      const Entry& probe = *model[1].begin();
      ASSERT_TRUE(cursor->Seek(probe.first).ok());
      ASSERT_TRUE(cursor->valid());
      EXPECT_EQ(cursor->key(), probe.first);
      ASSERT_TRUE(cursor->Next().ok());
    }
  }
  for (int t = 0; t < 3; ++t) {
    std::vector<Entry> walked;
    ASSERT_TRUE(ReadTag(**index, t + 1, &walked).ok());
    EXPECT_EQ(walked, std::vector<Entry>(model[t].begin(), model[t].end()));
  }
  ASSERT_TRUE((*index)->Flush().ok());
  index->reset();
  std::map<std::string, std::vector<Entry>> on_disk;
  EXPECT_EQ(CheckIndexImage(pamiro::testing::ReadFile(path),
                            {{"T0", ' '}, {"T1", ' '}, {"T2", ' '}}, &on_disk),
            "");
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(on_disk["T" + std::to_string(t)],
              std::vector<Entry>(model[t].begin(), model[t].end()));
  }
}

}  // namespace pamiro::cdx::testing

namespace pamiro::cdx::testing {
namespace {

// Seeks between inserts and deletes, through a cache small enough to evict:
// every search must see the tree as the last change left it, never a leaf
// remembered from before.
TEST(UpdateTest, SeeksBetweenChangesSeeTheLatestLeaves) {
  pamiro::testing::TempDir dir;
  IndexOptions options;
  options.cache_pages = 12;
  auto index = IndexFile::Create(platform::FileSystem::Default(),
                                 dir.File("s.cdx"), options);
  ASSERT_TRUE(index.ok());
  TagInfo info{"K", "expr", "", 12, false, false};
  auto b = (*index)->StartTag(info, KeyType::kCharacter, 0);
  ASSERT_TRUE(b.ok());
  ASSERT_TRUE((*b)->Finish().ok());
  auto cursor = (*index)->NewCursor(1);
  std::set<Entry> model;
  std::mt19937 rng(5);
  auto key_of = [](uint32_t v) {
    std::string k = "k" + std::to_string(v);
    k.resize(12, ' ');
    return k;
  };
  for (uint32_t step = 1; step <= 8000; ++step) {
    const std::string key = key_of(rng() % 900);
    if (step % 5 == 0 && !model.empty()) {
      // Delete the first entry with this key or above, when there is one.
      auto it = model.lower_bound({key, 0});
      if (it == model.end()) it = model.begin();
      ASSERT_TRUE((*index)->Delete(1, it->first, it->second).ok()) << step;
      model.erase(it);
    } else {
      ASSERT_TRUE((*index)->Insert(1, key, step).ok()) << step;
      model.insert({key, step});
    }
    const std::string probe = key_of(rng() % 900);
    ASSERT_TRUE(cursor->Seek(probe).ok());
    auto want = model.lower_bound({probe, 0});
    if (want == model.end()) {
      EXPECT_FALSE(cursor->valid()) << step;
    } else {
      ASSERT_TRUE(cursor->valid()) << step;
      EXPECT_EQ(cursor->key(), want->first) << step;
      EXPECT_EQ(cursor->recno(), want->second) << step;
      ASSERT_TRUE(cursor->Next().ok());
      if (++want == model.end()) {
        EXPECT_FALSE(cursor->valid()) << step;
      } else {
        ASSERT_TRUE(cursor->valid()) << step;
        EXPECT_EQ(cursor->key(), want->first) << step;
        EXPECT_EQ(cursor->recno(), want->second) << step;
      }
    }
  }
}

}  // namespace
}  // namespace pamiro::cdx::testing
