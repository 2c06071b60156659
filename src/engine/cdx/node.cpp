// Decoding and encoding of CDX tree nodes. Decoding trusts nothing it reads:
// a count, width or pointer that cannot be right gives a Corruption status
// before any byte outside the page is touched. Encoding writes keys with
// maximal trailing-pad counts and duplicate counts of
// min(common prefix with the previous key, key length - trail).
#include "engine/cdx/node.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/coding.h"

namespace pamiro::cdx {
namespace {

int SignificantBits(uint32_t v) {
  int b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return b;
}

Status Bad(const char* what) {
  return Status::Corruption(std::string("index node: ") + what);
}

// Shifts of a packed entry. A leaf's widths come from the file: a field can
// start at bit 64 (a 64-bit record field, or record and duplicate fields that
// fill all eight bytes), which a plain shift leaves undefined. Such a field
// holds nothing, so it reads as 0 and only 0 can be written into it.
uint64_t ShiftRight(uint64_t v, unsigned bits) {
  return bits >= 64 ? 0 : v >> bits;
}
uint64_t ShiftLeft(uint64_t v, unsigned bits) {
  return bits >= 64 ? 0 : v << bits;
}

bool PageOffsetOk(uint32_t off, uint64_t file_size) {
  return off % kPageSize == 0 && uint64_t(off) + kPageSize <= file_size;
}

// True when the node's entries rise strictly by (key, record).
bool EntriesInOrder(const Node& node) {
  for (size_t i = 1; i < node.count(); ++i) {
    if (CompareEntry(node.key(i - 1), node.recnos[i - 1], node.key(i),
                     node.recnos[i]) >= 0)
      return false;
  }
  return true;
}

}  // namespace

LeafWidths LeafWidthsFor(int key_len, uint32_t max_recno) {
  LeafWidths w;
  int b = SignificantBits(uint32_t(key_len));
  w.dup_bits = w.trl_bits = uint8_t(b);
  w.bytes = b <= 8 ? 3 : (b <= 12 ? 4 : 5);
  w.rec_bits = uint8_t(8 * w.bytes - 2 * b);
  while (w.rec_bits < 32 && max_recno > w.rec_mask()) {
    w.bytes += 1;
    w.rec_bits += 8;
  }
  return w;
}

int InteriorCapacity(int key_len) {
  return (kPageSize - kNodeHeaderSize) / (key_len + 8);
}

int CompareEntry(std::string_view a, uint32_t a_rec, std::string_view b,
                 uint32_t b_rec) {
  int c = a.compare(b);
  // std::string_view compares chars through char_traits<char>, which compares
  // as unsigned char, matching the stored byte order.
  if (c != 0) return c < 0 ? -1 : 1;
  if (a_rec != b_rec) return a_rec < b_rec ? -1 : 1;
  return 0;
}

void Node::InsertEntry(size_t i, std::string_view key, uint32_t recno,
                       uint32_t child) {
  keys.insert(keys.begin() + i * key_len, key.begin(), key.end());
  recnos.insert(recnos.begin() + i, recno);
  if (!is_leaf()) children.insert(children.begin() + i, child);
}

void Node::EraseEntry(size_t i) {
  keys.erase(keys.begin() + i * key_len, keys.begin() + (i + 1) * key_len);
  recnos.erase(recnos.begin() + i);
  if (!is_leaf()) children.erase(children.begin() + i);
}

void Node::MoveTail(size_t from, Node* to) {
  to->keys.insert(to->keys.end(), keys.begin() + from * key_len, keys.end());
  to->recnos.insert(to->recnos.end(), recnos.begin() + from, recnos.end());
  keys.resize(from * key_len);
  recnos.resize(from);
  if (!is_leaf()) {
    to->children.insert(to->children.end(), children.begin() + from,
                        children.end());
    children.resize(from);
  }
}

Status DecodeNode(const uint8_t* page, int key_len, uint8_t pad,
                  uint64_t file_size, Node* out) {
  out->Clear();
  out->key_len = key_len;
  out->attr = DecodeLE16(page);
  uint32_t n = DecodeLE16(page + 2);
  out->left = DecodeLE32(page + 4);
  out->right = DecodeLE32(page + 8);
  if (out->attr > 3) return Bad("unknown attributes");
  if (out->left != kNoPage && !PageOffsetOk(out->left, file_size))
    return Bad("left sibling out of range");
  if (out->right != kNoPage && !PageOffsetOk(out->right, file_size))
    return Bad("right sibling out of range");
  if (!out->is_leaf()) {
    if (n == 0 || n > uint32_t(InteriorCapacity(key_len)))
      return Bad("interior key count out of range");
    out->keys.resize(size_t(n) * key_len);
    out->recnos.resize(n);
    out->children.resize(n);
    const uint8_t* p = page + kNodeHeaderSize;
    for (uint32_t i = 0; i < n; ++i, p += key_len + 8) {
      std::memcpy(out->keys.data() + size_t(i) * key_len, p, key_len);
      out->recnos[i] = DecodeBE32(p + key_len);
      uint32_t child = DecodeBE32(p + key_len + 4);
      if (!PageOffsetOk(child, file_size))
        return Bad("child pointer out of range");
      out->children[i] = child;
    }
    return EntriesInOrder(*out) ? Status::OK()
                                : Bad("interior entries out of order");
  }
  LeafWidths& w = out->widths;
  uint32_t rec_mask = DecodeLE32(page + 14);
  uint8_t dup_mask = page[18], trl_mask = page[19];
  w.rec_bits = page[20];
  w.dup_bits = page[21];
  w.trl_bits = page[22];
  w.bytes = page[23];
  if (w.bytes < 1 || w.bytes > 8 || w.dup_bits > 8 || w.trl_bits > 8 ||
      w.rec_bits + w.dup_bits + w.trl_bits != 8 * w.bytes) {
    return Bad("leaf entry widths inconsistent");
  }
  // Every writer gives the duplicate and trailing counts the same width. The
  // tree keeps a leaf's widths when it inserts as long as the duplicate width
  // is the one it would choose, so a narrower trailing field would go on
  // being written with counts it cannot hold.
  if (w.dup_bits != w.trl_bits)
    return Bad("leaf duplicate and trailing widths differ");
  if (rec_mask != w.rec_mask() || dup_mask != uint8_t((1u << w.dup_bits) - 1) ||
      trl_mask != uint8_t((1u << w.trl_bits) - 1)) {
    return Bad("leaf masks do not match their bit widths");
  }
  if (kLeafHeaderSize + size_t(n) * w.bytes > kPageSize)
    return Bad("leaf key count does not fit the page");
  out->keys.resize(size_t(n) * key_len);
  out->recnos.resize(n);
  size_t key_end = kPageSize;  // stored key bytes are taken from here downwards
  const size_t entries_end = kLeafHeaderSize + size_t(n) * w.bytes;
  const uint8_t* e = page + kLeafHeaderSize;
  uint8_t* prev = nullptr;
  for (uint32_t i = 0; i < n; ++i, e += w.bytes) {
    uint64_t v = 0;
    for (int b = w.bytes - 1; b >= 0; --b) v = (v << 8) | e[b];
    uint32_t rec = uint32_t(v & w.rec_mask());
    uint32_t dup =
        uint32_t(ShiftRight(v, w.rec_bits) & ((1u << w.dup_bits) - 1));
    uint32_t trail = uint32_t(ShiftRight(v, w.rec_bits + w.dup_bits) &
                              ((1u << w.trl_bits) - 1));
    if (i == 0) dup = 0;
    if (dup + trail > uint32_t(key_len))
      return Bad("leaf entry counts exceed the key length");
    size_t stored = key_len - dup - trail;
    if (stored > key_end - entries_end)
      return Bad("leaf key bytes overlap the entries");
    key_end -= stored;
    uint8_t* k = out->keys.data() + size_t(i) * key_len;
    if (dup) std::memcpy(k, prev, dup);
    std::memcpy(k + dup, page + key_end, stored);
    std::memset(k + dup + stored, pad, trail);
    out->recnos[i] = rec;
    prev = k;
  }
  // A leaf read with a wrong key length or pad decodes into keys of the
  // wrong shape; inserting among them would corrupt the tag for good.
  return EntriesInOrder(*out) ? Status::OK() : Bad("leaf entries out of order");
}

size_t LeafPayloadSize(const Node& leaf, uint8_t pad, size_t begin,
                       size_t end) {
  const int L = leaf.key_len;
  size_t total = 0;
  const uint8_t* prev = nullptr;
  for (size_t i = begin; i < end; ++i) {
    const uint8_t* k = leaf.keys.data() + i * L;
    size_t trail = TrailCount(k, L, pad);
    size_t dup = prev ? std::min(CommonPrefix(prev, k, L), L - trail) : 0;
    total += leaf.widths.bytes + (L - dup - trail);
    prev = k;
  }
  return total;
}

bool EncodeNode(const Node& node, uint8_t pad, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  EncodeLE16(page, node.attr);
  EncodeLE16(page + 2, uint16_t(node.count()));
  EncodeLE32(page + 4, node.left);
  EncodeLE32(page + 8, node.right);
  const int L = node.key_len;
  const size_t n = node.count();
  if (!node.is_leaf()) {
    if (n > size_t(InteriorCapacity(L))) return false;
    uint8_t* p = page + kNodeHeaderSize;
    for (size_t i = 0; i < n; ++i, p += L + 8) {
      std::memcpy(p, node.keys.data() + i * L, L);
      EncodeBE32(p + L, node.recnos[i]);
      EncodeBE32(p + L + 4, node.children[i]);
    }
    return true;
  }
  const LeafWidths& w = node.widths;
  EncodeLE32(page + 14, w.rec_mask());
  page[18] = uint8_t((1u << w.dup_bits) - 1);
  page[19] = uint8_t((1u << w.trl_bits) - 1);
  page[20] = w.rec_bits;
  page[21] = w.dup_bits;
  page[22] = w.trl_bits;
  page[23] = w.bytes;
  size_t key_end = kPageSize;
  uint8_t* e = page + kLeafHeaderSize;
  const uint8_t* prev = nullptr;
  for (size_t i = 0; i < n; ++i, e += w.bytes) {
    const uint8_t* k = node.keys.data() + i * L;
    size_t trail = TrailCount(k, L, pad);
    size_t dup = prev ? std::min(CommonPrefix(prev, k, L), L - trail) : 0;
    size_t stored = L - dup - trail;
    if (size_t(e + w.bytes - page) + stored > key_end) return false;
    if (node.recnos[i] > w.rec_mask()) return false;
    // Counts the widths cannot hold would be written as other counts.
    if (dup > (1u << w.dup_bits) - 1 || trail > (1u << w.trl_bits) - 1)
      return false;
    key_end -= stored;
    std::memcpy(page + key_end, k + dup, stored);
    uint64_t v = uint64_t(node.recnos[i]) | ShiftLeft(dup, w.rec_bits) |
                 ShiftLeft(trail, w.rec_bits + w.dup_bits);
    for (int b = 0; b < w.bytes; ++b) e[b] = uint8_t(v >> (8 * b));
    prev = k;
  }
  EncodeLE16(page + 12, uint16_t(key_end - (e - page)));
  return true;
}

LeafInsertResult InsertIntoLeafPage(uint8_t* page, int key_len, uint8_t pad,
                                    uint64_t file_size, std::string_view key,
                                    uint32_t recno) {
  LeafInsertResult result;
  const int L = key_len;
  if (L < 1 || L > kMaxKeyLen || key.size() != size_t(L)) return result;
  if (!(DecodeLE16(page) & kAttrLeaf) || DecodeLE16(page) > 3) return result;
  for (uint32_t link : {DecodeLE32(page + 4), DecodeLE32(page + 8)}) {
    if (link != kNoPage && !PageOffsetOk(link, file_size)) return result;
  }
  const size_t n = DecodeLE16(page + 2);
  LeafWidths w;
  w.rec_bits = page[20];
  w.dup_bits = page[21];
  w.trl_bits = page[22];
  w.bytes = page[23];
  const LeafWidths canonical = LeafWidthsFor(L, 1);
  if (n == 0 || w.bytes < 3 || w.bytes > 8 ||
      w.dup_bits != canonical.dup_bits || w.trl_bits != canonical.trl_bits ||
      w.rec_bits + w.dup_bits + w.trl_bits != 8 * w.bytes ||
      DecodeLE32(page + 14) != w.rec_mask() ||
      page[18] != uint8_t((1u << w.dup_bits) - 1) ||
      page[19] != uint8_t((1u << w.trl_bits) - 1) || recno > w.rec_mask() ||
      kLeafHeaderSize + n * w.bytes > kPageSize) {
    return result;
  }
  const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
  const size_t entries_end = kLeafHeaderSize + n * w.bytes;
  // An entry's bytes as a little-endian number: one 8-byte load masked to
  // the entry's width where the page has room for it.
  const uint64_t entry_mask =
      w.bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * w.bytes)) - 1;
  auto entry_value = [&](size_t i) __attribute__((always_inline)) {
    const size_t at = kLeafHeaderSize + i * w.bytes;
    if (at + 8 <= kPageSize) return DecodeLE64(page + at) & entry_mask;
    uint64_t v = 0;
    for (int b = w.bytes - 1; b >= 0; --b) v = (v << 8) | page[at + b];
    return v;
  };
  const uint32_t dup_mask = (1u << w.dup_bits) - 1;
  const uint32_t trl_mask = (1u << w.trl_bits) - 1;
  struct Fields {
    uint32_t rec, dup, trail;
  };
  auto fields = [&](size_t i) __attribute__((always_inline)) {
    const uint64_t v = entry_value(i);
    return Fields{uint32_t(v & w.rec_mask()),
                  uint32_t(ShiftRight(v, w.rec_bits) & dup_mask),
                  uint32_t(ShiftRight(v, w.rec_bits + w.dup_bits) & trl_mask)};
  };

  // Walk the entries to the first one not below (key, recno), comparing each
  // with the new key where it differs from its predecessor and no earlier.
  // `match` is how many leading bytes the previous entry shares with the new
  // key. An entry that copies more than that from its predecessor is as far
  // below the new key as its predecessor, at the same byte; one that copies
  // no more agrees with the new key up to its own stored bytes, so keys are
  // never rebuilt.
  size_t match = 0;      // common prefix of the previous entry and the new key
  size_t cur_match = 0;  // ... of the entry at pos and the new key
  size_t key_end = kPageSize;  // where the current entry's stored bytes end
  size_t pos = 0;
  size_t next_end = 0, next_stored = 0;
  uint32_t next_rec = 0, next_trail = 0, next_old_dup = 0;
  for (; pos < n; ++pos) {
    auto [rec, dup, trail] = fields(pos);
    if (pos == 0) dup = 0;
    if (dup + trail > uint32_t(L)) return result;
    const size_t stored = L - dup - trail;
    if (stored > key_end - entries_end) return result;
    int c;
    if (dup > match) {
      c = -1;
      cur_match = match;
    } else {
      const uint8_t* bytes =
          page + key_end - stored;  // key bytes dup .. L-trail
      const size_t bytes_end = L - trail;
      size_t i = dup;
      while (i < bytes_end && bytes[i - dup] == k[i]) ++i;
      if (i < bytes_end) {
        c = bytes[i - dup] < k[i] ? -1 : 1;
      } else {
        while (i < size_t(L) && k[i] == pad) ++i;
        c = i == size_t(L) ? 0 : (pad < k[i] ? -1 : 1);
      }
      cur_match = i;
    }
    if (c > 0 || (c == 0 && rec >= recno)) {
      if (c == 0 && rec == recno) {
        result.outcome = LeafInsert::kPresent;
        result.pos = pos;
        result.count = n;
        return result;
      }
      next_end = key_end;
      next_stored = stored;
      next_rec = rec;
      next_trail = trail;
      next_old_dup = dup;
      break;
    }
    key_end -= stored;
    match = cur_match;
  }
  // key_end is now where the new entry's stored bytes end; the entries from
  // pos on keep their bytes below, except that the one at pos (if any) now
  // follows the new key and may store fewer.
  const size_t new_trail = TrailCount(k, L, pad);
  const size_t new_dup = pos > 0 ? std::min(match, L - new_trail) : 0;
  const size_t new_stored = L - new_dup - new_trail;
  size_t next_dup = 0, next_new_stored = 0;
  if (pos < n) {
    next_dup = std::min(cur_match, size_t(L) - next_trail);
    next_new_stored = L - next_dup - next_trail;
  }
  // The bytes of the entries after pos, which only move.
  size_t rest_end = pos < n ? next_end - next_stored : key_end;
  size_t rest_begin = rest_end;
  for (size_t i = pos + 1; i < n; ++i) {
    const auto [rec, dup, trail] = fields(i);
    (void)rec;
    if (dup + trail > uint32_t(L)) return result;
    const size_t stored = L - dup - trail;
    if (stored > rest_begin - entries_end) return result;
    rest_begin -= stored;
  }
  const size_t new_key_end =
      key_end - new_stored - next_new_stored - (rest_end - rest_begin);
  const size_t new_entries_end = entries_end + w.bytes;
  if (key_end < new_stored + next_new_stored + (rest_end - rest_begin) ||
      new_key_end < new_entries_end) {
    result.outcome = LeafInsert::kFull;
    return result;
  }

  // Fits: keep the bytes the entry at pos still stores (the tail of what it
  // stored), move the key bytes of the later entries, then write the two
  // changed key parts, then the entries.
  uint8_t next_bytes[kMaxKeyLen];
  if (pos < n) {
    std::memcpy(next_bytes,
                page + next_end - next_stored + (next_dup - next_old_dup),
                next_new_stored);
  }
  const size_t old_key_begin = rest_begin;
  std::memmove(page + new_key_end, page + rest_begin, rest_end - rest_begin);
  // A shrunken key area leaves zeros behind, as an encoded page has (the
  // entries may then grow into some of them).
  if (new_key_end > old_key_begin)
    std::memset(page + old_key_begin, 0, new_key_end - old_key_begin);
  if (pos < n) {
    std::memcpy(page + key_end - new_stored - next_new_stored, next_bytes,
                next_new_stored);
  }
  std::memcpy(page + key_end - new_stored, k + new_dup, new_stored);
  uint8_t* entries = page + kLeafHeaderSize;
  std::memmove(entries + (pos + 1) * w.bytes, entries + pos * w.bytes,
               (n - pos) * w.bytes);
  auto put = [&](size_t i, uint32_t rec, size_t dup, size_t trail) {
    const uint64_t v = uint64_t(rec) | ShiftLeft(dup, w.rec_bits) |
                       ShiftLeft(trail, w.rec_bits + w.dup_bits);
    for (int b = 0; b < w.bytes; ++b)
      entries[i * w.bytes + b] = uint8_t(v >> (8 * b));
  };
  put(pos, recno, new_dup, new_trail);
  if (pos < n) put(pos + 1, next_rec, next_dup, next_trail);
  EncodeLE16(page + 2, uint16_t(n + 1));
  EncodeLE16(page + 12, uint16_t(new_key_end - new_entries_end));
  result.outcome = LeafInsert::kInserted;
  result.pos = pos;
  result.count = n + 1;
  return result;
}

}  // namespace pamiro::cdx
