// A leaf's packed entries and the header fields that give their widths (see
// page_layout.h), and the rule that decides which bytes of a key a leaf
// stores. Everything that reads or writes a leaf entry goes through here.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/coding.h"
#include "engine/cdx/page_layout.h"

namespace pamiro::cdx {

// Bit widths of a leaf's packed entries.
struct LeafWidths {
  uint8_t rec_bits = 0;
  uint8_t dup_bits = 0;
  uint8_t trl_bits = 0;
  uint8_t bytes = 0;
  uint32_t rec_mask() const {
    return rec_bits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << rec_bits) - 1;
  }
  // REQUIRES: dup_bits < 32, trl_bits < 32 (widths that passed
  // LeafWidthsWellFormed() have at most 8).
  uint32_t dup_mask() const { return (1u << dup_bits) - 1; }
  uint32_t trl_mask() const { return (1u << trl_bits) - 1; }
  bool operator==(const LeafWidths&) const = default;
};

// The widths a leaf page's header states, unchecked.
inline LeafWidths ReadLeafWidths(const uint8_t* page) {
  LeafWidths w;
  w.rec_bits = page[kLeafRecBitsOffset];
  w.dup_bits = page[kLeafDupBitsOffset];
  w.trl_bits = page[kLeafTrailBitsOffset];
  w.bytes = page[kLeafEntryBytesOffset];
  return w;
}

// True when the widths can describe entries at all: 1 to 8 bytes, counts of
// at most 8 bits, the three fields filling the entry exactly.
inline bool LeafWidthsWellFormed(const LeafWidths& w) {
  return w.bytes >= 1 && w.bytes <= 8 && w.dup_bits <= 8 && w.trl_bits <= 8 &&
         w.rec_bits + w.dup_bits + w.trl_bits == 8 * w.bytes;
}

// True when the page's three masks are the ones its widths give.
// REQUIRES: LeafWidthsWellFormed(w).
inline bool LeafMasksMatch(const uint8_t* page, const LeafWidths& w) {
  return DecodeLE32(page + kLeafRecMaskOffset) == w.rec_mask() &&
         page[kLeafDupMaskOffset] == uint8_t(w.dup_mask()) &&
         page[kLeafTrailMaskOffset] == uint8_t(w.trl_mask());
}

// Writes the widths and their masks into a leaf page's header.
inline void WriteLeafWidths(const LeafWidths& w, uint8_t* page) {
  EncodeLE32(page + kLeafRecMaskOffset, w.rec_mask());
  page[kLeafDupMaskOffset] = uint8_t(w.dup_mask());
  page[kLeafTrailMaskOffset] = uint8_t(w.trl_mask());
  page[kLeafRecBitsOffset] = w.rec_bits;
  page[kLeafDupBitsOffset] = w.dup_bits;
  page[kLeafTrailBitsOffset] = w.trl_bits;
  page[kLeafEntryBytesOffset] = w.bytes;
}

// One entry: the record number, the bytes copied from the previous key and
// the pad bytes left off the end.
struct LeafEntry {
  uint32_t rec = 0;
  uint32_t dup = 0;
  uint32_t trail = 0;
};

namespace leaf_entry_internal {

// A leaf's widths come from the file: a field can start at bit 64 (a 64-bit
// record field, or record and duplicate fields that fill all eight bytes),
// which a plain shift leaves undefined. Such a field holds nothing, so it
// reads as 0 and only 0 can be written into it.
inline uint64_t ShiftRight(uint64_t v, unsigned bits) {
  return bits >= 64 ? 0 : v >> bits;
}
inline uint64_t ShiftLeft(uint64_t v, unsigned bits) {
  return bits >= 64 ? 0 : v << bits;
}

}  // namespace leaf_entry_internal

// Where entry i of a leaf with entries of `bytes` bytes starts in its page.
inline size_t LeafEntryOffset(size_t i, int bytes) {
  return kLeafEntriesOffset + i * size_t(bytes);
}

// Entry i of a leaf page with widths w.
// REQUIRES: LeafWidthsWellFormed(w); the entry lies inside the page.
[[gnu::always_inline]] inline LeafEntry UnpackLeafEntry(const uint8_t* page,
                                                        size_t i,
                                                        const LeafWidths& w) {
  using leaf_entry_internal::ShiftRight;
  const size_t at = LeafEntryOffset(i, w.bytes);
  uint64_t v;
  if (at + 8 <= kPageSize) {
    // One 8-byte load, masked to the entry's width.
    const uint64_t mask =
        w.bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * w.bytes)) - 1;
    v = DecodeLE64(page + at) & mask;
  } else {
    v = 0;
    for (int b = w.bytes - 1; b >= 0; --b) v = (v << 8) | page[at + b];
  }
  // The two counts, shifted down at once (a field starting at bit 64 or
  // above reads as 0).
  const uint64_t counts = ShiftRight(v, w.rec_bits);
  return LeafEntry{uint32_t(v & w.rec_mask()), uint32_t(counts & w.dup_mask()),
                   uint32_t((counts >> w.dup_bits) & w.trl_mask())};
}

// Writes entry i of a leaf page with widths w.
// REQUIRES: dup_bits < 64; each field fits its width; the entry lies inside
// the page.
[[gnu::always_inline]] inline void PackLeafEntry(const LeafEntry& e,
                                                 const LeafWidths& w,
                                                 uint8_t* page, size_t i) {
  using leaf_entry_internal::ShiftLeft;
  // The two counts side by side, then shifted above the record field at once
  // (bits pushed past bit 63 are dropped, as a field starting there holds 0).
  const uint64_t counts = uint64_t(e.dup) | (uint64_t(e.trail) << w.dup_bits);
  const uint64_t v = uint64_t(e.rec) | ShiftLeft(counts, w.rec_bits);
  const int bytes = w.bytes;  // read once: the stores below may alias w
  uint8_t* out = page + LeafEntryOffset(i, bytes);
  for (int b = 0; b < bytes; ++b) out[b] = uint8_t(v >> (8 * b));
}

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

// The duplicate count of a key that shares `common` leading bytes with the
// previous key of its leaf and ends in `trail` pad bytes: the shared bytes,
// but none of the trailing ones. It may reach into the previous key's pad.
inline size_t LeafDupCount(size_t common, int key_len, size_t trail) {
  return std::min(common, size_t(key_len) - trail);
}

// How a leaf stores `key` after `prev` (nullptr for the leaf's first key):
// every trailing pad byte is left off, and the bytes LeafDupCount() allows
// are copied from prev. The rest, key[dup .. key_len - trail), is stored.
struct LeafKeyCounts {
  size_t dup = 0;
  size_t trail = 0;
  size_t stored(int key_len) const { return size_t(key_len) - dup - trail; }
};
inline LeafKeyCounts CountsForLeafKey(const uint8_t* prev, const uint8_t* key,
                                      int key_len, uint8_t pad) {
  LeafKeyCounts c;
  c.trail = size_t(TrailCount(key, key_len, pad));
  if (prev)
    c.dup = LeafDupCount(CommonPrefix(prev, key, size_t(key_len)), key_len,
                         c.trail);
  return c;
}

}  // namespace pamiro::cdx
