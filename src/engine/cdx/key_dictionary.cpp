/*
 * Sorts fixed-length keys without comparing them entry by entry. Each key is cut into a leading
 * group and a tail, each distinct part is stored once in a StringSet, and an entry becomes one
 * 64-bit word: group id, tail id, record number. Finish sorts the distinct parts, replaces the ids
 * by their places in that order and radix-sorts the words; Next then walks them and rebuilds the
 * keys. Finish must run once, after the last Add and before the first Next, because it overwrites
 * the ids in the entries.
 */
#include "engine/cdx/key_dictionary.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#include "common/hash_bytes.h"
#include "engine/cdx/node.h"

namespace pamiro::cdx {

// ---- StringSet

StringSet::StringSet(size_t len, size_t max_count)
    : len_(len), max_count_(max_count), slots_(1024, 0) {}

size_t StringSet::memory() const {
  return bytes_.capacity() + slots_.capacity() * sizeof(uint64_t);
}

uint64_t StringSet::Hash(const uint8_t* s) const {
  return HashBytes(std::string_view(reinterpret_cast<const char*>(s), len_));
}

// Returns the id of the string, adding it when new, or -1 when it is new and the set is full. Ids
// count up from 0 in order of first appearance.
int64_t StringSet::Intern(const uint8_t* s) {
  // A run of equal strings is answered here without hashing.
  if (count_ > 0 && std::memcmp(At(last_), s, len_) == 0) return last_;
  const uint64_t hash = Hash(s);
  // A slot holds the upper half of the hash above id + 1, so 0 can mean an empty slot and most
  // unequal strings are told apart without reading their bytes.
  const uint64_t high = hash & ~0xFFFFFFFFull;
  const size_t mask = slots_.size() - 1;
  size_t slot = size_t(hash) & mask;
  for (;; slot = (slot + 1) & mask) {
    const uint64_t held = slots_[slot];
    if (held == 0) break;
    const uint32_t id = uint32_t(held) - 1;
    if ((held & ~0xFFFFFFFFull) == high && std::memcmp(At(id), s, len_) == 0)
      return last_ = id;
  }
  // Tested only after the probe, so a full set still finds the strings it holds.
  if (count_ >= max_count_) return -1;
  const uint32_t id = uint32_t(count_++);
  bytes_.insert(bytes_.end(), s, s + len_);
  slots_[slot] = high | (uint64_t(id) + 1);
  // Kept at most half full, so a probe ends soon.
  if (2 * count_ > slots_.size()) Grow();
  return last_ = id;
}

void StringSet::Grow() {
  std::vector<uint64_t> bigger(slots_.size() * 2, 0);
  const size_t mask = bigger.size() - 1;
  for (const uint64_t held : slots_) {
    if (held == 0) continue;
    // The slot keeps only the upper half of the hash, but the position comes from the lower bits,
    // so the hash is computed again from the string.
    size_t s = size_t(Hash(At(uint32_t(held) - 1))) & mask;
    while (bigger[s] != 0) s = (s + 1) & mask;
    bigger[s] = held;
  }
  slots_.swap(bigger);
}

// The strings are distinct, so no ties arise and the order is fully determined.
std::vector<uint32_t> StringSet::Sorted() const {
  std::vector<uint32_t> order(count_);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
    return std::memcmp(At(a), At(b), len_) < 0;
  });
  return order;
}

// ---- KeyDictionary

namespace {

// Bits a number below n takes (0 for n <= 1).
int BitsFor(size_t n) {
  // For example, 5 places (0 to 4) take 3 bits, and a single place takes none.
  int bits = 0;
  while ((size_t(1) << bits) < n) ++bits;
  return bits;
}

// Sorts the values by their bits from `low` up to `high` (exclusive),
// keeping the order of values equal in those bits: a least significant digit
// radix sort, 11 bits a pass. `scratch` holds as many values.
void RadixSortBits(uint64_t* values, uint64_t* scratch, size_t n, int low,
                   int high) {
  constexpr int kDigit = 11;
  std::vector<size_t> count(size_t(1) << kDigit);
  uint64_t* from = values;
  uint64_t* to = scratch;
  for (int shift = low; shift < high; shift += kDigit) {
    // The last digit may be narrower, so that bits from `high` up do not affect the order: from 32
    // to 52 the passes take 11 and 9 bits.
    const int width = std::min(kDigit, high - shift);
    const uint64_t mask = (uint64_t(1) << width) - 1;
    std::fill(count.begin(), count.end(), 0);
    for (size_t i = 0; i < n; ++i) ++count[(from[i] >> shift) & mask];
    // A pass where every value has the same digit moves nothing.
    if (count[(from[0] >> shift) & mask] == n) continue;
    size_t sum = 0;
    // Turns counts into start positions: 2, 0, 3 become 0, 2, 2.
    for (size_t& c : count) sum += std::exchange(c, sum);
    // Going front to back keeps equal digits in their order, which later passes rely on to
    // preserve the work of earlier ones.
    for (size_t i = 0; i < n; ++i)
      to[count[(from[i] >> shift) & mask]++] = from[i];
    std::swap(from, to);
  }
  // After an odd number of moving passes the result lies in scratch.
  if (from != values) std::memcpy(values, from, n * sizeof(uint64_t));
}

}  // namespace

KeyDictionary::KeyDictionary(int key_len, int group_len, size_t max_groups)
    : key_len_(size_t(key_len)),
      group_len_(size_t(group_len)),
      tail_len_(size_t(key_len - group_len)),
      groups_(size_t(group_len), std::min(max_groups, kMaxDistinct)),
      tails_(size_t(key_len - group_len), kMaxDistinct) {}

void KeyDictionary::Reserve(size_t entries) { entries_.Reserve(entries); }

size_t KeyDictionary::memory() const {
  return groups_.memory() + tails_.memory() +
         entries_.capacity() * sizeof(uint64_t);
}

const uint8_t* KeyDictionary::WholeKey(uint32_t group, uint32_t tail,
                                       uint8_t* out) const {
  std::memcpy(out, groups_.At(group), group_len_);
  if (tail_len_ > 0) std::memcpy(out + group_len_, tails_.At(tail), tail_len_);
  return out;
}

// False when either set is full. No entry is added then, though the group may already have been
// interned.
bool KeyDictionary::Add(const uint8_t* key, uint32_t recno) {
  const int64_t group = groups_.Intern(key);
  if (group < 0) return false;
  int64_t tail = 0;
  if (tail_len_ > 0) {
    tail = tails_.Intern(key + group_len_);
    if (tail < 0) return false;
  }
  // The cast keeps the low half of the word, the previous record number. One that repeats or falls
  // makes Finish sort by record number as well.
  if (entries_.size() > 0 && recno <= uint32_t(entries_[entries_.size() - 1]))
    rising_ = false;
  // Each id has 16 bits here, so group 2, tail 3, record 7 gives 0x0002000300000007.
  entries_.PushBack(uint64_t(group) << 48 | uint64_t(tail) << 32 | recno);
  return true;
}

std::vector<size_t> KeyDictionary::DistinctPrefixes() const {
  const std::vector<uint32_t> order = groups_.Sorted();
  // Neighbours in order that first differ at byte d have distinct prefixes
  // of every length past d.
  std::vector<size_t> out(group_len_ + 1, 0);
  if (order.empty()) return out;
  std::vector<size_t> first_difference(group_len_ + 1, 0);
  for (size_t i = 1; i < order.size(); ++i) {
    // For groups AB, AC, BC the neighbours first differ at bytes 1 and 0, so out[1] is 2 and
    // out[2] is 3; out[0] stays 0.
    ++first_difference[CommonPrefix(groups_.At(order[i - 1]),
                                    groups_.At(order[i]), group_len_)];
  }
  size_t distinct = 1;
  for (size_t p = 1; p <= group_len_; ++p) {
    distinct += first_difference[p - 1];
    out[p] = distinct;
  }
  return out;
}

void KeyDictionary::Finish() {
  group_order_ = groups_.Sorted();
  // Without tails every entry has tail id 0, so one place is enough and it takes no bits.
  tail_order_ = tail_len_ > 0 ? tails_.Sorted() : std::vector<uint32_t>{0};
  std::vector<uint32_t> group_place(group_order_.size());
  for (size_t p = 0; p < group_order_.size(); ++p)
    group_place[group_order_[p]] = uint32_t(p);
  std::vector<uint32_t> tail_place(tail_order_.size());
  for (size_t p = 0; p < tail_order_.size(); ++p)
    tail_place[tail_order_[p]] = uint32_t(p);
  tail_bits_ = BitsFor(tail_order_.size());
  const int place_bits = BitsFor(group_order_.size()) + tail_bits_;
  const size_t n = entries_.size();
  bool in_order = true;  // as a table appended in key order gives them
  uint64_t previous = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t e = entries_[i];
    // The group's place sits above the tail's, so places compare as whole keys do. With 3 tails (2
    // bits), group place 4 and tail place 1 give 17.
    const uint64_t place = uint64_t(group_place[e >> 48]) << tail_bits_ |
                           tail_place[(e >> 32) & 0xFFFF];
    entries_[i] = place << 32 | uint32_t(e);
    // Whole words are compared, so equal keys must also come in record order for the sort to be
    // skipped.
    in_order = in_order && entries_[i] >= previous;
    previous = entries_[i];
  }
  if (n > 1 && !in_order) {
    LargeArray<uint64_t> scratch;
    scratch.Extend(n);
    // Entries that came with rising record numbers keep that order among
    // equal keys; others are sorted by record number too.
    RadixSortBits(entries_.data(), scratch.data(), n, rising_ ? 32 : 0,
                  32 + place_bits);
  }
  key_.assign(key_len_, 0);
  pos_ = 0;
  // A place has at most 32 bits, so this value matches none and the first Next builds its key.
  shown_ = ~uint64_t(0);
}

// *key points into a buffer shared by all calls and is overwritten when a later call reaches a
// different key.
bool KeyDictionary::Next(const uint8_t** key, uint32_t* recno) {
  if (pos_ == entries_.size()) return false;
  const uint64_t e = entries_[pos_++];
  const uint64_t place = e >> 32;
  // Equal keys are neighbours after the sort, so each distinct key is put together once.
  if (place != shown_) {
    const uint64_t tail_mask = (uint64_t(1) << tail_bits_) - 1;
    WholeKey(group_order_[place >> tail_bits_], tail_order_[place & tail_mask],
             key_.data());
    shown_ = place;
  }
  *key = key_.data();
  *recno = uint32_t(e);
  return true;
}

}  // namespace pamiro::cdx
