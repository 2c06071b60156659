// Trees of long keys, whose interior pages hold only two or three entries:
// random inserts into a bulk-built tag, one by one or gathered, must leave a
// tree of sensible depth that every walk and seek reads and that keeps every
// tree rule.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "engine/cdx/cdx_test_util.h"
#include "platform/file_system.h"

namespace pamiro::cdx::testing {
namespace {

// Keys of a random length over a two-letter alphabet, padded with blanks: long
// shared prefixes and many trailing pads, as names and codes give.
std::string RandomKey(std::mt19937& rng, int key_len) {
  std::string key(1 + rng() % key_len, 'A');
  for (char& c : key) c = char('A' + rng() % 2);
  if (rng() % 5 == 0) key.back() = ' ';
  key.resize(key_len, ' ');
  return key;
}

// The number of levels of the first tag's tree in an index file image,
// following first children down (0 when a page is unreadable).
int FirstTagLevels(const std::string& image) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(image.data());
  TagHeader dir, tag;
  Node node;
  if (!DecodeTagHeader(base, &dir).ok() ||
      !DecodeNode(base + dir.root, 10, ' ', image.size(), &node).ok() ||
      node.count() == 0 || !DecodeTagHeader(base + node.recnos[0], &tag).ok())
    return 0;
  uint32_t off = tag.root;
  for (int levels = 1; levels <= 64; ++levels) {
    if (!DecodeNode(base + off, tag.key_len, ' ', image.size(), &node).ok())
      return 0;
    if (node.is_leaf()) return levels;
    off = node.children.front();
  }
  return 65;
}

struct WideKeyCase {
  int key_len;
  bool gather;
};

class WideKeyTreeTest : public ::testing::TestWithParam<WideKeyCase> {};

TEST_P(WideKeyTreeTest, InsertsLeaveAReadableShallowTree) {
  const WideKeyCase c = GetParam();
  std::mt19937 rng(5);
  pamiro::testing::TempDir dir;
  const std::string path = dir.File("t.cdx");
  IndexOptions options;
  options.gather_inserts = c.gather;
  auto index =
      IndexFile::Create(platform::FileSystem::Default(), path, options);
  ASSERT_TRUE(index.ok());
  std::set<Entry> model;
  TagInfo info{"T", "expr", "", uint16_t(c.key_len), false, false};
  auto builder = (*index)->StartTag(info, KeyType::kCharacter, 500);
  ASSERT_TRUE(builder.ok());
  for (uint32_t r = 1; r <= 500; ++r) {
    Entry e{RandomKey(rng, c.key_len), r};
    model.insert(e);
    ASSERT_TRUE((*builder)->Add(e.first, e.second).ok());
  }
  auto n = (*builder)->Finish();
  ASSERT_TRUE(n.ok());
  for (int i = 0; i < 1000; ++i) {
    Entry e{RandomKey(rng, c.key_len), uint32_t(1 + rng() % 1500)};
    model.insert(e);
    ASSERT_TRUE((*index)->Insert(*n, e.first, e.second).ok()) << i;
  }
  Status flushed = (*index)->Flush();
  ASSERT_TRUE(flushed.ok()) << flushed.ToString();

  const std::vector<Entry> expected(model.begin(), model.end());
  std::vector<Entry> walked;
  Status s = ReadTag(**index, *n, &walked);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(walked, expected);
  auto cursor = (*index)->NewCursor(*n);
  for (const Entry& e : expected) {
    s = cursor->SeekExact(e.first, e.second);
    ASSERT_TRUE(s.ok()) << s.ToString();
    ASSERT_TRUE(cursor->valid());
    EXPECT_EQ(cursor->recno(), e.second);
    s = cursor->Seek(e.first);
    ASSERT_TRUE(s.ok()) << s.ToString();
    ASSERT_TRUE(cursor->valid());
    EXPECT_EQ(cursor->key(), e.first);
  }
  index->reset();

  const std::string image = pamiro::testing::ReadFile(path);
  EXPECT_EQ(CheckIndexImage(image, {}), "");
  // Interior nodes left with a single entry add levels without widening the
  // tree; a sound tree grows with the logarithm of its key count.
  const int bound = 2 + 2 * int(std::ceil(std::log2(double(model.size()))));
  const int levels = FirstTagLevels(image);
  EXPECT_GT(levels, 0);
  EXPECT_LE(levels, bound);
}

INSTANTIATE_TEST_SUITE_P(
    KeyLengths, WideKeyTreeTest,
    ::testing::Values(WideKeyCase{10, false}, WideKeyCase{10, true},
                      WideKeyCase{130, false}, WideKeyCase{130, true},
                      WideKeyCase{160, false}, WideKeyCase{160, true},
                      WideKeyCase{200, false}, WideKeyCase{200, true},
                      WideKeyCase{240, false}, WideKeyCase{240, true}),
    [](const auto& info) {
      return std::to_string(info.param.key_len) +
             (info.param.gather ? "Gathered" : "OneByOne");
    });

}  // namespace
}  // namespace pamiro::cdx::testing
