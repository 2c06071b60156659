// Gathers index entries by the parts of their keys, for tags whose keys take
// few distinct values or are made of such parts: a shop, a type or a person,
// often followed by a date. A key is cut in two, its first group_len bytes
// (its group) and the rest (its tail); each distinct group and each distinct
// tail is stored once, and an entry is eight bytes: the number of its group,
// the number of its tail and its record number. Sorting is then a sort of the
// distinct groups and tails and a radix sort of those eight-byte entries by
// the places of their group and tail, then record number.
//
// With the whole key as the group, the tail is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cdx/large_array.h"

namespace pamiro::cdx {

// A set of distinct byte strings of one length, each with a number in the
// order it came.
class StringSet {
 public:
  StringSet(size_t len, size_t max_count);
  // The number of `s` (len bytes), added when new; -1 when it is new and the
  // set is full.
  int64_t Intern(const uint8_t* s);
  const uint8_t* At(uint32_t id) const { return bytes_.data() + id * len_; }
  size_t count() const { return count_; }
  size_t memory() const;
  // The numbers of the strings in byte order.
  std::vector<uint32_t> Sorted() const;

 private:
  uint64_t Hash(const uint8_t* s) const;
  void Grow();

  const size_t len_;
  const size_t max_count_;
  std::vector<uint8_t> bytes_;  // the strings, one after the other
  // Open addressing: the string's hash in the high half, its number + 1 in
  // the low half; 0 when free.
  std::vector<uint64_t> slots_;
  size_t count_ = 0;
  uint32_t last_ = 0;  // the string found last, tried first
};

class KeyDictionary {
 public:
  // At most 65,536 distinct groups and as many distinct tails.
  static constexpr size_t kMaxDistinct = size_t(1) << 16;

  // Groups on the first group_len bytes of keys of key_len bytes.
  // REQUIRES: 0 < group_len <= key_len, max_groups <= kMaxDistinct.
  KeyDictionary(int key_len, int group_len, size_t max_groups);

  int group_len() const { return int(group_len_); }

  // Room for `entries` entries up front.
  void Reserve(size_t entries);
  // Takes an entry of key_len bytes, in any order; false, with no entry
  // taken, when its group or its tail would be one distinct value too many.
  bool Add(const uint8_t* key, uint32_t recno);

  size_t entries() const { return entries_.size(); }
  // Bytes an entry takes.
  static constexpr size_t entry_bytes() { return sizeof(uint64_t); }
  // Bytes held, reserved room included.
  size_t memory() const;

  // Hands every entry, in the order they came, to f(key, recno); the key is
  // valid during the call. REQUIRES: Finish() not called.
  template <typename F>
  void ForEachAsAdded(F&& f) const {
    std::vector<uint8_t> key(key_len_);
    for (size_t i = 0; i < entries_.size(); ++i) {
      const uint64_t e = entries_[i];
      f(WholeKey(uint32_t(e >> 48), uint32_t(e >> 32) & 0xFFFF, key.data()),
        uint32_t(e));
    }
  }

  // The number of distinct beginnings of each length among the distinct
  // groups held: out[p] for p = 0..group_len. A shorter group for the same
  // keys is found with it.
  std::vector<size_t> DistinctPrefixes() const;

  // Orders the entries by key, then record number. No Add after it.
  void Finish();
  // The next entry in order (the key stays valid until the next call), or
  // false at the end. REQUIRES: Finish() called.
  bool Next(const uint8_t** key, uint32_t* recno);

 private:
  const uint8_t* WholeKey(uint32_t group, uint32_t tail, uint8_t* out) const;

  const size_t key_len_;
  const size_t group_len_;
  const size_t tail_len_;  // key_len - group_len
  StringSet groups_;
  StringSet tails_;
  bool rising_ = true;  // every record number above the one before
  // Per entry: group number << 48 | tail number << 32 | record number, as
  // added; after Finish, the places of the group and the tail in byte order
  // packed above the record number, in order.
  LargeArray<uint64_t> entries_;

  // After Finish: group and tail numbers by place, how many bits the tail's
  // place takes, the key handed out last and where Next is.
  std::vector<uint32_t> group_order_, tail_order_;
  int tail_bits_ = 0;
  std::vector<uint8_t> key_;
  size_t pos_ = 0;
  uint64_t shown_ = ~uint64_t(0);  // the places of the key in key_
};

}  // namespace pamiro::cdx
