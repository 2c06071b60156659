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
  return (kPageSize - kInteriorEntriesOffset) / (key_len + kInteriorLinkBytes);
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

void EncodeNodeHeader(uint16_t attr, size_t count, uint32_t left,
                      uint32_t right, uint8_t* page) {
  EncodeLE16(page + kNodeAttrOffset, attr);
  EncodeLE16(page + kNodeCountOffset, uint16_t(count));
  EncodeLE32(page + kNodeLeftOffset, left);
  EncodeLE32(page + kNodeRightOffset, right);
}

namespace {

// What is wrong with a node header's attributes and sibling links, or
// nullptr.
const char* NodeHeaderFault(uint16_t attr, uint32_t left, uint32_t right,
                            uint64_t file_size) {
  if (attr > (kAttrRoot | kAttrLeaf)) return "unknown attributes";
  if (left != kNoPage && !PageInFile(left, file_size))
    return "left sibling out of range";
  if (right != kNoPage && !PageInFile(right, file_size))
    return "right sibling out of range";
  return nullptr;
}

// The node header into *out; the key count into *n.
Status DecodeNodeHeader(const uint8_t* page, uint64_t file_size, Node* out,
                        uint32_t* n) {
  out->attr = DecodeLE16(page + kNodeAttrOffset);
  *n = DecodeLE16(page + kNodeCountOffset);
  out->left = DecodeLE32(page + kNodeLeftOffset);
  out->right = DecodeLE32(page + kNodeRightOffset);
  const char* fault =
      NodeHeaderFault(out->attr, out->left, out->right, file_size);
  return fault ? Bad(fault) : Status::OK();
}

// Sets *stored to the number of key bytes leaf entry e stores, and tells
// whether its counts are sound: they must not exceed the key length, and its
// bytes, which end at key_end, must not reach down into the entries.
enum class Stored { kSound, kCountsTooLarge, kOverlapsEntries };
[[gnu::always_inline]] inline Stored StoredKeyBytes(const LeafEntry& e,
                                                    int key_len, size_t key_end,
                                                    size_t entries_end,
                                                    size_t* stored) {
  if (e.dup + e.trail > uint32_t(key_len)) return Stored::kCountsTooLarge;
  *stored = key_len - e.dup - e.trail;
  return *stored > key_end - entries_end ? Stored::kOverlapsEntries
                                         : Stored::kSound;
}

// The decoders' report of counts StoredKeyBytes found unsound.
Status StoredKeyFault(Stored fault) {
  return Bad(fault == Stored::kCountsTooLarge
                 ? "leaf entry counts exceed the key length"
                 : "leaf key bytes overlap the entries");
}

Status DecodeInteriorEntries(const uint8_t* page, uint32_t n,
                             uint64_t file_size, Node* out) {
  const int key_len = out->key_len;
  if (n == 0 || n > uint32_t(InteriorCapacity(key_len)))
    return Bad("interior key count out of range");
  out->keys.resize(size_t(n) * key_len);
  out->recnos.resize(n);
  out->children.resize(n);
  const uint8_t* p = page + kInteriorEntriesOffset;
  for (uint32_t i = 0; i < n; ++i, p += key_len + kInteriorLinkBytes) {
    std::memcpy(out->keys.data() + size_t(i) * key_len, p, key_len);
    out->recnos[i] = DecodeBE32(p + key_len);
    uint32_t child = DecodeBE32(p + key_len + kInteriorRecordBytes);
    if (!PageInFile(child, file_size)) return Bad("child pointer out of range");
    out->children[i] = child;
  }
  return EntriesInOrder(*out) ? Status::OK()
                              : Bad("interior entries out of order");
}

// The widths of a leaf with n entries, checked against each other, their
// masks and the page.
Status DecodeLeafWidths(const uint8_t* page, uint32_t n, LeafWidths* out) {
  const LeafWidths w = ReadLeafWidths(page);
  *out = w;
  if (!LeafWidthsWellFormed(w)) return Bad("leaf entry widths inconsistent");
  // Every writer gives the duplicate and trailing counts the same width. The
  // tree keeps a leaf's widths when it inserts as long as the duplicate width
  // is the one it would choose, so a narrower trailing field would go on
  // being written with counts it cannot hold.
  if (w.dup_bits != w.trl_bits)
    return Bad("leaf duplicate and trailing widths differ");
  if (!LeafMasksMatch(page, w))
    return Bad("leaf masks do not match their bit widths");
  if (LeafEntryOffset(n, w.bytes) > kPageSize)
    return Bad("leaf key count does not fit the page");
  return Status::OK();
}

// The k lowest bytes of a word set (all of them from eight on).
uint64_t LowBytes(uint32_t k) {
  return k >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * k)) - 1;
}

// DecodeLeafEntries for keys of eight bytes (dates, numbers): each key is
// made and compared as one big-endian word. It finds the faults the general
// way finds, and reports the same one first.
Status DecodeEightByteLeafEntries(const uint8_t* page, uint32_t n, uint8_t pad,
                                  const LeafWidths w, Node* out) {
  size_t key_end = kPageSize;  // stored key bytes are taken from here downwards
  const size_t entries_end = LeafEntryOffset(n, w.bytes);
  const uint64_t pads = 0x0101010101010101ull * pad;
  uint8_t* const keys = out->keys.data();
  uint64_t prev = 0;
  uint32_t prev_rec = 0;
  bool in_order = true;
  for (uint32_t i = 0; i < n; ++i) {
    LeafEntry e = UnpackLeafEntry(page, i, w);
    if (i == 0) e.dup = 0;
    size_t stored = 0;
    const Stored sound = StoredKeyBytes(e, 8, key_end, entries_end, &stored);
    if (sound != Stored::kSound) return StoredKeyFault(sound);
    // The leading bytes the previous key shares, the stored ones after them,
    // the trailing pad last. The stored bytes end where the previous entry's
    // begin: the eight bytes up to there hold them last, and lie inside the
    // page, past its header.
    uint64_t key = prev & ~LowBytes(8 - e.dup);
    if (stored) {
      const uint64_t window = (uint64_t(DecodeBE32(page + key_end - 8)) << 32) |
                              DecodeBE32(page + key_end - 4);
      key |= (window & LowBytes(uint32_t(stored))) << (8 * e.trail);
    }
    key |= pads & LowBytes(e.trail);
    key_end -= stored;
    EncodeBE32(keys + size_t(i) * 8, uint32_t(key >> 32));
    EncodeBE32(keys + size_t(i) * 8 + 4, uint32_t(key));
    out->recnos[i] = e.rec;
    if (i > 0 && (key < prev || (key == prev && e.rec <= prev_rec)))
      in_order = false;
    prev = key;
    prev_rec = e.rec;
  }
  return in_order ? Status::OK() : Bad("leaf entries out of order");
}

// Rebuilds the n keys of a leaf from its entries and stored key bytes.
Status DecodeLeafEntries(const uint8_t* page, uint32_t n, uint8_t pad,
                         const LeafWidths w, Node* out) {
  const int key_len = out->key_len;
  out->keys.resize(size_t(n) * key_len);
  out->recnos.resize(n);
  if (key_len == 8) return DecodeEightByteLeafEntries(page, n, pad, w, out);
  size_t key_end = kPageSize;  // stored key bytes are taken from here downwards
  const size_t entries_end = LeafEntryOffset(n, w.bytes);
  uint8_t* prev = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    LeafEntry e = UnpackLeafEntry(page, i, w);
    if (i == 0) e.dup = 0;
    size_t stored = 0;
    const Stored sound =
        StoredKeyBytes(e, key_len, key_end, entries_end, &stored);
    if (sound != Stored::kSound) return StoredKeyFault(sound);
    key_end -= stored;
    uint8_t* k = out->keys.data() + size_t(i) * key_len;
    if (e.dup) std::memcpy(k, prev, e.dup);
    std::memcpy(k + e.dup, page + key_end, stored);
    std::memset(k + e.dup + stored, pad, e.trail);
    out->recnos[i] = e.rec;
    prev = k;
  }
  // A leaf read with a wrong key length or pad decodes into keys of the
  // wrong shape; inserting among them would corrupt the tag for good.
  return EntriesInOrder(*out) ? Status::OK() : Bad("leaf entries out of order");
}

}  // namespace

Status DecodeNode(const uint8_t* page, int key_len, uint8_t pad,
                  uint64_t file_size, Node* out) {
  out->Clear();
  out->key_len = key_len;
  uint32_t n = 0;
  Status s = DecodeNodeHeader(page, file_size, out, &n);
  if (!s.ok()) return s;
  if (!out->is_leaf()) return DecodeInteriorEntries(page, n, file_size, out);
  s = DecodeLeafWidths(page, n, &out->widths);
  if (!s.ok()) return s;
  return DecodeLeafEntries(page, n, pad, out->widths, out);
}

Status DecodeLeafRecnos(const uint8_t* page, uint64_t file_size,
                        std::vector<uint32_t>* recnos, uint32_t* left,
                        uint32_t* right) {
  recnos->clear();
  Node header;
  uint32_t n = 0;
  Status s = DecodeNodeHeader(page, file_size, &header, &n);
  if (!s.ok()) return s;
  if (!header.is_leaf()) return Bad("a leaf was expected");
  LeafWidths w;
  s = DecodeLeafWidths(page, n, &w);
  if (!s.ok()) return s;
  recnos->resize(n);
  for (uint32_t i = 0; i < n; ++i)
    (*recnos)[i] = UnpackLeafEntry(page, i, w).rec;
  *left = header.left;
  *right = header.right;
  return Status::OK();
}

size_t LeafPayloadSize(const Node& leaf, uint8_t pad, size_t begin,
                       size_t end) {
  const int L = leaf.key_len;
  size_t total = 0;
  const uint8_t* prev = nullptr;
  for (size_t i = begin; i < end; ++i) {
    const uint8_t* k = leaf.keys.data() + i * L;
    total += leaf.widths.bytes + CountsForLeafKey(prev, k, L, pad).stored(L);
    prev = k;
  }
  return total;
}

namespace {

void EncodeInteriorEntries(const Node& node, uint8_t* page) {
  const int L = node.key_len;
  uint8_t* p = page + kInteriorEntriesOffset;
  for (size_t i = 0; i < node.count(); ++i, p += L + kInteriorLinkBytes) {
    std::memcpy(p, node.keys.data() + i * L, L);
    EncodeBE32(p + L, node.recnos[i]);
    EncodeBE32(p + L + kInteriorRecordBytes, node.children[i]);
  }
}

bool EncodeLeafEntries(const Node& node, uint8_t pad, uint8_t* page) {
  const LeafWidths w = node.widths;
  WriteLeafWidths(w, page);
  const int L = node.key_len;
  size_t key_end = kPageSize;
  const uint8_t* prev = nullptr;
  size_t i = 0;
  for (; i < node.count(); ++i) {
    const uint8_t* k = node.keys.data() + i * L;
    const LeafKeyCounts c = CountsForLeafKey(prev, k, L, pad);
    const size_t stored = c.stored(L);
    if (LeafEntryOffset(i + 1, w.bytes) + stored > key_end) return false;
    if (node.recnos[i] > w.rec_mask()) return false;
    // Counts the widths cannot hold would be written as other counts.
    if (c.dup > w.dup_mask() || c.trail > w.trl_mask()) return false;
    key_end -= stored;
    std::memcpy(page + key_end, k + c.dup, stored);
    PackLeafEntry({node.recnos[i], uint32_t(c.dup), uint32_t(c.trail)}, w, page,
                  i);
    prev = k;
  }
  EncodeLE16(page + kLeafFreeOffset,
             uint16_t(key_end - LeafEntryOffset(i, w.bytes)));
  return true;
}

}  // namespace

bool EncodeNode(const Node& node, uint8_t pad, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  EncodeNodeHeader(node.attr, node.count(), node.left, node.right, page);
  if (node.is_leaf()) return EncodeLeafEntries(node, pad, page);
  if (node.count() > size_t(InteriorCapacity(node.key_len))) return false;
  EncodeInteriorEntries(node, page);
  return true;
}

namespace {

// An encoded leaf that InsertIntoLeafPage() may change in place.
struct LeafPage {
  uint8_t* page;
  int key_len;
  uint8_t pad;
  LeafWidths w;
  size_t n;            // entries
  size_t entries_end;  // where the entries end
};

// True when `page` is a non-empty leaf whose header this engine could have
// written and whose widths hold `recno`; fills *out.
bool OpenLeafForInsert(uint8_t* page, int key_len, uint8_t pad,
                       uint64_t file_size, uint32_t recno, LeafPage* out) {
  const uint16_t attr = DecodeLE16(page + kNodeAttrOffset);
  if (!(attr & kAttrLeaf) ||
      NodeHeaderFault(attr, DecodeLE32(page + kNodeLeftOffset),
                      DecodeLE32(page + kNodeRightOffset), file_size)) {
    return false;
  }
  const size_t n = DecodeLE16(page + kNodeCountOffset);
  const LeafWidths w = ReadLeafWidths(page);
  const LeafWidths canonical = LeafWidthsFor(key_len, 1);
  if (n == 0 || w.bytes < 3 || !LeafWidthsWellFormed(w) ||
      w.dup_bits != canonical.dup_bits || w.trl_bits != canonical.trl_bits ||
      !LeafMasksMatch(page, w) || recno > w.rec_mask() ||
      LeafEntryOffset(n, w.bytes) > kPageSize) {
    return false;
  }
  *out = LeafPage{page, key_len, pad, w, n, LeafEntryOffset(n, w.bytes)};
  return true;
}

// Compares an entry e, whose `stored` key bytes end at key_end, with the new
// key k, given that the entry before it shares `match` leading bytes with k.
// An entry that copies more than that from its predecessor is as far below k
// as its predecessor, at the same byte; one that copies no more agrees with k
// up to its own stored bytes, so keys are never rebuilt. Sets *shared to the
// number of leading bytes e shares with k.
[[gnu::always_inline]] inline int CompareStoredKey(
    const LeafPage& leaf, const LeafEntry& e, size_t stored, size_t key_end,
    const uint8_t* k, size_t match, size_t* shared) {
  if (e.dup > match) {
    *shared = match;
    return -1;
  }
  const size_t L = size_t(leaf.key_len);
  const uint8_t* bytes = leaf.page + key_end - stored;  // key bytes dup ..
  const size_t bytes_end = L - e.trail;                 // ... L - trail
  size_t i = e.dup;
  while (i < bytes_end && bytes[i - e.dup] == k[i]) ++i;
  int c;
  if (i < bytes_end) {
    c = bytes[i - e.dup] < k[i] ? -1 : 1;
  } else {
    while (i < L && k[i] == leaf.pad) ++i;
    c = i == L ? 0 : (leaf.pad < k[i] ? -1 : 1);
  }
  *shared = i;
  return c;
}

// Where the new entry goes, as the walk over the entries found it.
struct InsertPoint {
  size_t pos = 0;              // index of the new entry
  size_t match = 0;            // bytes the entry before pos shares with it
  size_t key_end = kPageSize;  // where the new entry's stored bytes end
  // The entry now at pos, which will follow the new one (when pos < n), with
  // its duplicate count as stored, and the bytes it shares with the new key.
  LeafEntry next;
  size_t next_stored = 0;
  size_t next_shared = 0;
};
enum class Walk { kFound, kPresent, kBroken };

// Walks the entries to the first one not below (k, recno), comparing each
// with k where it differs from its predecessor and no earlier. kPresent:
// that entry is (k, recno). kBroken: an entry's counts or key bytes do not
// fit the page.
Walk FindInsertPoint(const LeafPage& leaf, const uint8_t* k, uint32_t recno,
                     InsertPoint* at) {
  size_t match = 0;  // common prefix of the previous entry and k
  size_t key_end = kPageSize;
  size_t pos = 0;
  for (; pos < leaf.n; ++pos) {
    LeafEntry e = UnpackLeafEntry(leaf.page, pos, leaf.w);
    if (pos == 0) e.dup = 0;
    size_t stored = 0;
    if (StoredKeyBytes(e, leaf.key_len, key_end, leaf.entries_end, &stored) !=
        Stored::kSound) {
      return Walk::kBroken;
    }
    size_t shared;
    const int c = CompareStoredKey(leaf, e, stored, key_end, k, match, &shared);
    if (c > 0 || (c == 0 && e.rec >= recno)) {
      at->pos = pos;
      if (c == 0 && e.rec == recno) return Walk::kPresent;
      at->next = e;
      at->next_stored = stored;
      at->next_shared = shared;
      break;
    }
    key_end -= stored;
    match = shared;
  }
  at->pos = pos;
  at->match = match;
  at->key_end = key_end;
  return Walk::kFound;
}

// How the key area changes: the new entry's counts, the following entry's
// new counts, and the stored bytes of the entries after that, which only
// move, at [rest_begin, rest_end).
struct InsertPlan {
  LeafKeyCounts added;
  LeafKeyCounts next;
  size_t rest_begin = 0;
  size_t rest_end = 0;
  size_t new_key_end = 0;  // where the key bytes will begin
};
enum class Fit { kFits, kFull, kBroken };

Fit PlanInsert(const LeafPage& leaf, const uint8_t* k, const InsertPoint& at,
               InsertPlan* plan) {
  const int L = leaf.key_len;
  const bool has_next = at.pos < leaf.n;
  plan->added.trail = size_t(TrailCount(k, L, leaf.pad));
  plan->added.dup =
      at.pos > 0 ? LeafDupCount(at.match, L, plan->added.trail) : 0;
  if (has_next) {
    plan->next.trail = at.next.trail;
    plan->next.dup = LeafDupCount(at.next_shared, L, at.next.trail);
  }
  const size_t next_stored = has_next ? plan->next.stored(L) : 0;
  plan->rest_end = has_next ? at.key_end - at.next_stored : at.key_end;
  size_t rest_begin = plan->rest_end;
  for (size_t i = at.pos + 1; i < leaf.n; ++i) {
    const LeafEntry e = UnpackLeafEntry(leaf.page, i, leaf.w);
    size_t stored = 0;
    if (StoredKeyBytes(e, L, rest_begin, leaf.entries_end, &stored) !=
        Stored::kSound) {
      return Fit::kBroken;
    }
    rest_begin -= stored;
  }
  plan->rest_begin = rest_begin;
  const size_t moved = plan->rest_end - rest_begin;
  const size_t added_stored = plan->added.stored(L);
  plan->new_key_end = at.key_end - added_stored - next_stored - moved;
  if (at.key_end < added_stored + next_stored + moved ||
      plan->new_key_end < leaf.entries_end + leaf.w.bytes) {
    return Fit::kFull;
  }
  return Fit::kFits;
}

// Writes the planned insert: keeps the bytes the entry at pos still stores
// (the tail of what it stored), moves the key bytes of the later entries,
// then writes the two changed key parts, then the entries and the header.
void ApplyInsert(const LeafPage& leaf, const uint8_t* k, uint32_t recno,
                 const InsertPoint& at, const InsertPlan& plan) {
  uint8_t* page = leaf.page;
  const int L = leaf.key_len;
  const bool has_next = at.pos < leaf.n;
  const size_t added_stored = plan.added.stored(L);
  const size_t next_stored = has_next ? plan.next.stored(L) : 0;
  uint8_t next_bytes[kMaxKeyLen];
  if (has_next) {
    std::memcpy(
        next_bytes,
        page + at.key_end - at.next_stored + (plan.next.dup - at.next.dup),
        next_stored);
  }
  std::memmove(page + plan.new_key_end, page + plan.rest_begin,
               plan.rest_end - plan.rest_begin);
  // A shrunken key area leaves zeros behind, as an encoded page has (the
  // entries may then grow into some of them).
  if (plan.new_key_end > plan.rest_begin)
    std::memset(page + plan.rest_begin, 0, plan.new_key_end - plan.rest_begin);
  if (has_next) {
    std::memcpy(page + at.key_end - added_stored - next_stored, next_bytes,
                next_stored);
  }
  std::memcpy(page + at.key_end - added_stored, k + plan.added.dup,
              added_stored);
  const int bytes = leaf.w.bytes;
  std::memmove(page + LeafEntryOffset(at.pos + 1, bytes),
               page + LeafEntryOffset(at.pos, bytes),
               (leaf.n - at.pos) * bytes);
  PackLeafEntry({recno, uint32_t(plan.added.dup), uint32_t(plan.added.trail)},
                leaf.w, page, at.pos);
  if (has_next) {
    PackLeafEntry({at.next.rec, uint32_t(plan.next.dup), at.next.trail}, leaf.w,
                  page, at.pos + 1);
  }
  EncodeLE16(page + kNodeCountOffset, uint16_t(leaf.n + 1));
  EncodeLE16(page + kLeafFreeOffset,
             uint16_t(plan.new_key_end - (leaf.entries_end + bytes)));
}

}  // namespace

LeafInsertResult InsertIntoLeafPage(uint8_t* page, int key_len, uint8_t pad,
                                    uint64_t file_size, std::string_view key,
                                    uint32_t recno) {
  LeafInsertResult result;
  if (key_len < 1 || key_len > kMaxKeyLen || key.size() != size_t(key_len))
    return result;
  LeafPage leaf;
  if (!OpenLeafForInsert(page, key_len, pad, file_size, recno, &leaf))
    return result;
  const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
  InsertPoint at;
  switch (FindInsertPoint(leaf, k, recno, &at)) {
    case Walk::kBroken:
      return result;
    case Walk::kPresent:
      return {LeafInsert::kPresent, at.pos, leaf.n};
    case Walk::kFound:
      break;
  }
  // The entries from pos on keep their key bytes below at.key_end, except
  // that the one at pos (if any) now follows the new key and may store fewer.
  InsertPlan plan;
  switch (PlanInsert(leaf, k, at, &plan)) {
    case Fit::kBroken:
      return result;
    case Fit::kFull:
      result.outcome = LeafInsert::kFull;
      return result;
    case Fit::kFits:
      break;
  }
  ApplyInsert(leaf, k, recno, at, plan);
  return {LeafInsert::kInserted, at.pos, leaf.n + 1};
}

}  // namespace pamiro::cdx
