// One 512-byte node of a tag's B+tree, decoded. Interior nodes hold full keys
// with big-endian record and child fields; leaves hold bit-packed entries and
// compressed key bytes stored backwards from the end of the page. The byte
// layout of both kinds is in page_layout.h, the leaf entries' coding in
// leaf_entry.h.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "engine/cdx/leaf_entry.h"
#include "engine/cdx/page_layout.h"

namespace pamiro::cdx {

inline constexpr uint16_t kAttrRoot = 1;
inline constexpr uint16_t kAttrLeaf = 2;
inline constexpr int kMaxKeyLen = 240;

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

// The record numbers of a leaf page in order, with its sibling links, for a
// caller that needs no keys: the header and the entry widths are checked as
// DecodeNode() checks them; the keys are neither rebuilt nor checked.
// Corruption for a page that is not a leaf.
Status DecodeLeafRecnos(const uint8_t* page, uint64_t file_size,
                        std::vector<uint32_t>* recnos, uint32_t* left,
                        uint32_t* right);

// Bytes a leaf's entries and key bytes take with the given widths (without the
// 24-byte header); compare with kLeafCapacity.
size_t LeafPayloadSize(const Node& leaf, uint8_t pad, size_t begin, size_t end);
inline constexpr size_t kLeafCapacity = kPageSize - kLeafHeaderSize;

// Writes a node page's header: attributes, key count and sibling links.
void EncodeNodeHeader(uint16_t attr, size_t count, uint32_t left,
                      uint32_t right, uint8_t* page);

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

}  // namespace pamiro::cdx
