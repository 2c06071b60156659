// Gathers index entries whose keys take few distinct values, as most tags of
// a household's tables do (a few hundred shops, a few dozen types, a date per
// day). Each distinct key is stored once; an entry costs its record number
// and the number of its key. Sorting is then a sort of the distinct keys and
// one counting pass that keeps the record numbers of a key in the order they
// came.
//
// That order is the one a sort by (key, record) gives only when the record
// numbers came rising, so Add refuses an entry that breaks the rise, and a key
// past the limit of distinct keys; the caller then sorts entry by entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pamiro::cdx {

class KeyDictionary {
 public:
  KeyDictionary(int key_len, size_t max_keys);

  // Room for `entries` entries up front.
  void Reserve(size_t entries);
  // Takes an entry of key_len bytes; false, with nothing changed, when its
  // record number is not above the last one taken or its key would be one
  // distinct key too many.
  bool Add(const uint8_t* key, uint32_t recno);

  size_t entries() const { return recnos_.size(); }
  // Bytes held, reserved room included.
  size_t memory() const;

  // Hands every entry, in the order they came, to f(key, recno). REQUIRES:
  // Finish() not called.
  template <typename F>
  void ForEachAsAdded(F&& f) const {
    for (size_t i = 0; i < recnos_.size(); ++i)
      f(KeyAt(key_ids_[i]), recnos_[i]);
  }

  // Orders the entries by key, then record number. No Add after it.
  void Finish();
  // The next entry in order (the key stays valid while this object lives), or
  // false at the end. REQUIRES: Finish() called.
  bool Next(const uint8_t** key, uint32_t* recno);

 private:
  const uint8_t* KeyAt(uint32_t id) const {
    return keys_.data() + size_t(id) * key_len_;
  }
  uint64_t Hash(const uint8_t* key) const;
  // The id of `key`, or -1 when it is not stored yet; *slot is then the free
  // slot for it.
  int64_t Find(const uint8_t* key, size_t* slot) const;
  void GrowTable();

  const size_t key_len_;
  const size_t max_keys_;
  std::vector<uint8_t> keys_;    // the distinct keys, one after the other
  std::vector<uint32_t> slots_;  // open addressing: key id + 1, 0 when free
  size_t key_count_ = 0;
  uint32_t last_id_ = 0;  // the key of the last entry, tried first
  bool any_ = false;
  std::vector<uint32_t> key_ids_;  // per entry, as added
  std::vector<uint32_t> recnos_;   // per entry: as added, then in key order

  // After Finish: the keys' ids in key order, and where each key's record
  // numbers end in recnos_.
  std::vector<uint32_t> order_;
  std::vector<size_t> ends_;
  size_t rank_ = 0, pos_ = 0;
};

}  // namespace pamiro::cdx
