// Leaves of eight-byte keys (dates, numbers) are decoded a word at a time: a
// leaf of any such keys reads back as it was written, with either pad byte,
// and a damaged one gives the fault the general decoding gives first.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/cdx/leaf_entry.h"
#include "engine/cdx/node.h"

namespace pamiro::cdx {
namespace {

constexpr uint64_t kFileSize = 64 * kPageSize;

// A leaf of `n` entries in the order given: keys drawn from a few shapes
// (shared leading bytes, pad at the end, all pad, all different).
Node MakeLeaf(std::mt19937& rng, size_t n, uint8_t pad, bool sorted) {
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (size_t i = 0; i < n; ++i) {
    std::string key(8, char(pad));
    switch (rng() % 4) {
      case 0:  // a date-like text with a shared start
        key = "2024" + std::to_string(1000 + rng() % 40);
        break;
      case 1:  // a short text, padded
        key.replace(0, 1 + rng() % 7, std::string(1 + rng() % 7, 'a'));
        key.resize(8, char(pad));
        break;
      case 2:  // pad only
        break;
      default:
        for (char& c : key) c = char(rng());
    }
    entries.emplace_back(key, 1 + uint32_t(rng() % 5000));
  }
  if (sorted) {
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  }
  Node leaf;
  leaf.attr = kAttrLeaf;
  leaf.left = 3 * kPageSize;
  leaf.right = kNoPage;
  leaf.key_len = 8;
  leaf.widths = LeafWidthsFor(8, 5000);
  for (const auto& [key, rec] : entries) {
    leaf.keys.insert(leaf.keys.end(), key.begin(), key.end());
    leaf.recnos.push_back(rec);
  }
  return leaf;
}

TEST(EightByteLeaves, ReadBackAsWrittenAndFaultsComeInTheirOrder) {
  std::mt19937 rng(23);
  for (int round = 0; round < 300; ++round) {
    const uint8_t pad = round % 2 ? 0x20 : 0x00;
    const size_t n = 1 + rng() % 60;
    Node leaf = MakeLeaf(rng, n, pad, true);
    uint8_t page[kPageSize];
    if (!EncodeNode(leaf, pad, page)) continue;  // more than a page holds
    Node back;
    ASSERT_TRUE(DecodeNode(page, 8, pad, kFileSize, &back).ok());
    EXPECT_EQ(back.keys, leaf.keys) << "round " << round;
    EXPECT_EQ(back.recnos, leaf.recnos) << "round " << round;
    EXPECT_EQ(back.left, leaf.left);
    EXPECT_EQ(back.right, leaf.right);
  }
  for (int round = 0; round < 100; ++round) {
    const uint8_t pad = round % 2 ? 0x20 : 0x00;
    Node leaf = MakeLeaf(rng, 4 + rng() % 30, pad, false);
    uint8_t page[kPageSize];
    if (!EncodeNode(leaf, pad, page)) continue;
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (size_t i = 0; i < leaf.count(); ++i)
      entries.emplace_back(std::string(leaf.key(i)), leaf.recnos[i]);
    const bool ordered =
        std::is_sorted(entries.begin(), entries.end()) &&
        std::adjacent_find(entries.begin(), entries.end()) == entries.end();
    Node back;
    Status s = DecodeNode(page, 8, pad, kFileSize, &back);
    EXPECT_EQ(s.ok(), ordered) << s.ToString();
    if (!ordered)
      EXPECT_NE(s.message().find("out of order"), std::string::npos);
    // Counts past the key length in the last entry come before any fault of
    // order.
    const LeafWidths w = ReadLeafWidths(page);
    const size_t last = leaf.count() - 1;
    LeafEntry e = UnpackLeafEntry(page, last, w);
    e.dup = 5;
    e.trail = 5;
    PackLeafEntry(e, w, page, last);
    s = DecodeNode(page, 8, pad, kFileSize, &back);
    EXPECT_NE(s.message().find("counts exceed"), std::string::npos)
        << s.ToString();
  }
}

}  // namespace
}  // namespace pamiro::cdx
