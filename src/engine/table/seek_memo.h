// The kept outcomes of a work area's seeks, by key: an open-addressing table
// whose keys live together in one buffer, so a lookup costs a hash, a slot or
// two and one comparison of bytes, with no node or string to chase.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/hash_bytes.h"

namespace pamiro::engine {

class SeekMemo {
 public:
  struct Outcome {
    uint32_t recno;  // the record the seek made current, 0 for none
    bool found;
    // The owner's count of changes that may alter the outcome, as it was when
    // the outcome was kept: an outcome of another count is out of date.
    uint32_t generation = 0;
  };

  // The outcome kept for `key`, or nullptr.
  const Outcome* Find(std::string_view key) const {
    return const_cast<SeekMemo*>(this)->Find(key);
  }
  // The same, to be brought up to date in place.
  Outcome* Find(std::string_view key) {
    if (slots_.empty()) return nullptr;
    const uint64_t hash = Hash(key);
    for (size_t i = size_t(hash) & (slots_.size() - 1);;
         i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.hash == hash && s.length == key.size() &&
          std::memcmp(keys_.data() + s.offset, key.data(), key.size()) == 0)
        return &s.outcome;
    }
  }

  // Keeps `outcome` for `key`. REQUIRES: Find(key) is nullptr.
  void Add(std::string_view key, Outcome outcome) {
    if (2 * (size_ + 1) > slots_.size()) Grow();
    Slot fresh{Hash(key), uint32_t(keys_.size()), uint32_t(key.size()), outcome,
               true};
    keys_.append(key);
    Place(fresh);
    ++size_;
  }

  void Clear() {
    slots_.clear();
    keys_.clear();
    size_ = 0;
  }
  size_t size() const { return size_; }
  size_t key_bytes() const { return keys_.size(); }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t offset = 0;  // of the key in keys_
    uint32_t length = 0;
    Outcome outcome{0, false, 0};
    bool used = false;
  };

  static uint64_t Hash(std::string_view key) { return HashBytes(key); }

  void Place(const Slot& slot) {
    size_t i = size_t(slot.hash) & (slots_.size() - 1);
    while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = slot;
  }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? 64 : 2 * old.size());
    for (const Slot& s : old)
      if (s.used) Place(s);
  }

  std::vector<Slot> slots_;  // a power of two in size, at most half used
  std::string keys_;
  size_t size_ = 0;
};

}  // namespace pamiro::engine
