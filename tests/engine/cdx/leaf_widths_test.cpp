// Leaf entry widths read from a file: every width the header allows is decoded
// without undefined shifts (a field may start at bit 64), widths this engine
// could not write back are refused, and a leaf is never encoded with counts
// its widths cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cdx/node.h"

namespace pamiro::cdx {
namespace {

Node LeafWith(LeafWidths widths, const std::vector<std::string>& keys) {
  Node leaf;
  leaf.attr = kAttrRoot | kAttrLeaf;
  leaf.key_len = int(keys.front().size());
  leaf.widths = widths;
  for (size_t i = 0; i < keys.size(); ++i)
    leaf.InsertEntry(i, keys[i], uint32_t(1000 * i + 7), 0);
  return leaf;
}

struct WidthCase {
  LeafWidths widths;  // rec, dup, trail bits, entry bytes
};

class EightByteEntries : public ::testing::TestWithParam<WidthCase> {};

// Keys with no shared prefix and no trailing pad need no counts, so every
// width split of an 8-byte entry holds them.
TEST_P(EightByteEntries, EncodeAndDecodeAgree) {
  const Node leaf = LeafWith(GetParam().widths, {"ABCD", "MNOP", "XYZW"});
  uint8_t page[kPageSize];
  ASSERT_TRUE(EncodeNode(leaf, ' ', page));
  Node back;
  Status s = DecodeNode(page, 4, ' ', kPageSize, &back);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(back.widths, leaf.widths);
  EXPECT_EQ(back.keys, leaf.keys);
  EXPECT_EQ(back.recnos, leaf.recnos);
}

INSTANTIATE_TEST_SUITE_P(Widths, EightByteEntries,
                         ::testing::Values(WidthCase{{64, 0, 0, 8}},
                                           WidthCase{{62, 1, 1, 8}},
                                           WidthCase{{48, 8, 8, 8}},
                                           WidthCase{{32, 0, 0, 4}}));

// A stored leaf whose record field fills the whole 8-byte entry, with junk in
// its upper bits: the record number is the low 32 bits, the counts are 0.
TEST(LeafWidths, SixtyFourBitRecordFieldDecodes) {
  uint8_t page[kPageSize] = {};
  page[0] = kAttrRoot | kAttrLeaf;
  page[2] = 1;
  std::memset(page + 4, 0xFF, 8);  // no siblings
  std::memset(page + 14, 0xFF, 4);
  page[20] = 64;
  page[23] = 8;
  const uint8_t entry[8] = {0x2A, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
  std::memcpy(page + 24, entry, 8);
  std::memcpy(page + kPageSize - 4, "KEY1", 4);
  Node leaf;
  Status s = DecodeNode(page, 4, ' ', kPageSize, &leaf);
  ASSERT_TRUE(s.ok()) << s.ToString();
  ASSERT_EQ(leaf.count(), 1u);
  EXPECT_EQ(leaf.key(0), "KEY1");
  EXPECT_EQ(leaf.recnos[0], 0x2Au);
}

// Duplicate and trailing fields of different widths: no writer makes them,
// and the tree would keep writing trailing counts the narrow field cannot
// hold. One of them (56/8/0) also started the trailing field at bit 64.
TEST(LeafWidths, DifferingCountWidthsAreRefused) {
  for (LeafWidths w : {LeafWidths{56, 8, 0, 8}, LeafWidths{12, 4, 8, 3},
                       LeafWidths{17, 4, 3, 3}}) {
    uint8_t page[kPageSize] = {};
    page[0] = kAttrRoot | kAttrLeaf;
    std::memset(page + 4, 0xFF, 8);
    const uint32_t rec_mask = w.rec_mask();
    std::memcpy(page + 14, &rec_mask, 4);
    page[18] = uint8_t((1u << w.dup_bits) - 1);
    page[19] = uint8_t((1u << w.trl_bits) - 1);
    page[20] = w.rec_bits;
    page[21] = w.dup_bits;
    page[22] = w.trl_bits;
    page[23] = w.bytes;
    page[2] = 1;
    Node leaf;
    EXPECT_TRUE(DecodeNode(page, 4, ' ', kPageSize, &leaf).IsCorruption())
        << int(w.rec_bits);
  }
}

// Counts that do not fit their fields make EncodeNode refuse the leaf rather
// than write other counts (or shift them past bit 63).
TEST(LeafWidths, CountsTooWideForTheFieldsAreNotEncoded) {
  uint8_t page[kPageSize];
  // A shared prefix needs a duplicate count; a trailing blank a trailing one.
  EXPECT_FALSE(
      EncodeNode(LeafWith({64, 0, 0, 8}, {"ABCD", "ABXY"}), ' ', page));
  EXPECT_FALSE(
      EncodeNode(LeafWith({64, 0, 0, 8}, {"AB  ", "XY  "}), ' ', page));
  EXPECT_FALSE(
      EncodeNode(LeafWith({62, 1, 1, 8}, {"ABCD", "ABCX"}), ' ', page));
  EXPECT_TRUE(EncodeNode(LeafWith({16, 4, 4, 3}, {"ABCD", "ABCX"}), ' ', page));
}

}  // namespace
}  // namespace pamiro::cdx
