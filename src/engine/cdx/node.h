// One 512-byte node of a tag's B+tree, decoded. Interior nodes hold full keys
// with big-endian record and child fields; leaves hold bit-packed entries and
// compressed key bytes stored backwards from the end of the page.
//
// Node header (little-endian):   Leaf, after the header:
//   0  2  attributes (1 root, 2 leaf)   12 2 free bytes   18 1 dup mask   21 1
//   dup bits 2  2  key count                     14 4 record mask  19 1 trail
//   mask 22 1 trail bits 4  4  left sibling, -1 for none 20 1 rec bits   23 1
//   entry bytes 8  4  right sibling, -1 for none    24.. entries; key bytes end
//   at 511
// Interior entries from offset 12: key, record (BE32), child offset (BE32).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace pamiro::cdx {

inline constexpr uint32_t kPageSize = 512;
inline constexpr uint32_t kNoPage = 0xFFFFFFFF;
inline constexpr int kNodeHeaderSize = 12;
inline constexpr int kLeafHeaderSize = 24;
inline constexpr uint16_t kAttrRoot = 1;
inline constexpr uint16_t kAttrLeaf = 2;
inline constexpr int kMaxKeyLen = 240;

// Bit widths of a leaf's packed entries.
struct LeafWidths {
  uint8_t rec_bits = 0;
  uint8_t dup_bits = 0;
  uint8_t trl_bits = 0;
  uint8_t bytes = 0;
  uint32_t rec_mask() const {
    return rec_bits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << rec_bits) - 1;
  }
  bool operator==(const LeafWidths&) const = default;
};

// The widths for a key length and the largest record number to store: dup and
// trail bits are the significant bits of the key length, the entry starts at 3
// bytes and grows a byte at a time while the record number does not fit.
LeafWidths LeafWidthsFor(int key_len, uint32_t max_recno);

// Entries an interior node holds: (512 - 12) / (key_len + 8).
int InteriorCapacity(int key_len);

// Orders (key, record) pairs: unsigned bytes, then record number.
int CompareEntry(std::string_view a, uint32_t a_rec, std::string_view b,
                 uint32_t b_rec);

struct Node {
  uint16_t attr = 0;
  uint32_t left = kNoPage;
  uint32_t right = kNoPage;
  int key_len = 0;
  LeafWidths widths;          // leaves only
  std::vector<uint8_t> keys;  // count() keys of key_len bytes each
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> children;  // interior nodes only

  bool is_leaf() const { return attr & kAttrLeaf; }
  bool is_root() const { return attr & kAttrRoot; }
  size_t count() const { return recnos.size(); }
  std::string_view key(size_t i) const {
    return {reinterpret_cast<const char*>(keys.data()) + i * key_len,
            size_t(key_len)};
  }
  void Clear() {
    keys.clear();
    recnos.clear();
    children.clear();
  }
  void InsertEntry(size_t i, std::string_view key, uint32_t recno,
                   uint32_t child);
  void EraseEntry(size_t i);
  // Moves entries [from, count()) to the end of `to`.
  void MoveTail(size_t from, Node* to);
};

// Decodes a page. Every count, width and pointer is checked: child and sibling
// offsets must be page-aligned and below file_size. `pad` fills the trailing
// bytes that leaves leave out.
Status DecodeNode(const uint8_t* page, int key_len, uint8_t pad,
                  uint64_t file_size, Node* out);

// Bytes a leaf's entries and key bytes take with the given widths (without the
// 24-byte header); compare with LeafCapacity().
size_t LeafPayloadSize(const Node& leaf, uint8_t pad, size_t begin, size_t end);
inline constexpr size_t kLeafCapacity = kPageSize - kLeafHeaderSize;

// Encodes a node into a full page. False when its entries do not fit.
bool EncodeNode(const Node& node, uint8_t pad, uint8_t* page);

// Inserts (key, recno) into the encoded leaf `page` where it lies, changing
// only the bytes the insertion moves, so that the page reads exactly as
// EncodeNode() would write the leaf with the entry added. Nothing is written
// unless the result is kInserted. kPresent: the entry is there already.
// kFull: the leaf has no room for it and must be split. kNotHere: the page
// needs the general path for another reason (the record number does not fit
// the entry widths, the widths are not the ones this engine writes, or the
// page does not decode: DecodeNode() with `file_size` would refuse it).
enum class LeafInsert { kInserted, kPresent, kFull, kNotHere };
struct LeafInsertResult {
  LeafInsert outcome = LeafInsert::kNotHere;
  size_t pos = 0;    // index of the entry, when inserted or present
  size_t count = 0;  // entries after the call
};
LeafInsertResult InsertIntoLeafPage(uint8_t* page, int key_len, uint8_t pad,
                                    uint64_t file_size, std::string_view key,
                                    uint32_t recno);

// The number of trailing pad bytes of a key (eight at a time while it can).
inline int TrailCount(const uint8_t* key, int key_len, uint8_t pad) {
  const uint64_t pads = 0x0101010101010101ull * pad;
  int t = 0;
  for (uint64_t word; t + 8 <= key_len; t += 8) {
    std::memcpy(&word, key + key_len - t - 8, 8);
    if (word != pads) break;
  }
  while (t < key_len && key[key_len - 1 - t] == pad) ++t;
  return t;
}

// The number of leading bytes `a` and `b` share, at most n (eight at a time).
inline size_t CommonPrefix(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t k = 0;
  for (uint64_t x, y; k + 8 <= n; k += 8) {
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little)
      return k + size_t(std::countr_zero(x ^ y)) / 8;
    break;
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

}  // namespace pamiro::cdx
