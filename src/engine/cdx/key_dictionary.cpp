#include "engine/cdx/key_dictionary.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace pamiro::cdx {

KeyDictionary::KeyDictionary(int key_len, size_t max_keys)
    : key_len_(size_t(key_len)), max_keys_(max_keys), slots_(1024, 0) {}

void KeyDictionary::Reserve(size_t entries) {
  key_ids_.reserve(entries);
  recnos_.reserve(entries);
}

size_t KeyDictionary::memory() const {
  return keys_.capacity() + slots_.capacity() * sizeof(uint32_t) +
         (key_ids_.capacity() + recnos_.capacity()) * sizeof(uint32_t);
}

uint64_t KeyDictionary::Hash(const uint8_t* key) const {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= key_len_; i += 8) {
    uint64_t w;
    std::memcpy(&w, key + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  if (i < key_len_) {
    uint64_t w = 0;
    std::memcpy(&w, key + i, key_len_ - i);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

int64_t KeyDictionary::Find(const uint8_t* key, size_t* slot) const {
  const size_t mask = slots_.size() - 1;
  for (size_t s = size_t(Hash(key)) & mask;; s = (s + 1) & mask) {
    const uint32_t held = slots_[s];
    if (held == 0) {
      *slot = s;
      return -1;
    }
    if (std::memcmp(KeyAt(held - 1), key, key_len_) == 0) return held - 1;
  }
}

void KeyDictionary::GrowTable() {
  std::vector<uint32_t> bigger(slots_.size() * 2, 0);
  const size_t mask = bigger.size() - 1;
  for (uint32_t id = 0; id < key_count_; ++id) {
    size_t s = size_t(Hash(KeyAt(id))) & mask;
    while (bigger[s] != 0) s = (s + 1) & mask;
    bigger[s] = id + 1;
  }
  slots_.swap(bigger);
}

bool KeyDictionary::Add(const uint8_t* key, uint32_t recno) {
  if (!recnos_.empty() && recno <= recnos_.back()) return false;
  uint32_t id;
  if (any_ && std::memcmp(KeyAt(last_id_), key, key_len_) == 0) {
    id = last_id_;
  } else {
    size_t slot;
    const int64_t found = Find(key, &slot);
    if (found >= 0) {
      id = uint32_t(found);
    } else {
      if (key_count_ >= max_keys_) return false;
      id = uint32_t(key_count_++);
      keys_.insert(keys_.end(), key, key + key_len_);
      slots_[slot] = id + 1;
      // Kept at most half full, so a probe ends soon.
      if (2 * key_count_ > slots_.size()) GrowTable();
    }
    last_id_ = id;
    any_ = true;
  }
  key_ids_.push_back(id);
  recnos_.push_back(recno);
  return true;
}

void KeyDictionary::Finish() {
  order_.resize(key_count_);
  std::iota(order_.begin(), order_.end(), 0u);
  std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
    return std::memcmp(KeyAt(a), KeyAt(b), key_len_) < 0;
  });
  std::vector<uint32_t> rank(key_count_);
  for (size_t r = 0; r < key_count_; ++r) rank[order_[r]] = uint32_t(r);
  // Counting pass: where each key's record numbers begin, then each entry
  // placed in turn, so a key's record numbers keep their rising order.
  std::vector<size_t> next(key_count_ + 1, 0);
  for (uint32_t id : key_ids_) ++next[rank[id] + 1];
  for (size_t r = 0; r < key_count_; ++r) next[r + 1] += next[r];
  ends_.assign(next.begin() + 1, next.end());
  std::vector<uint32_t> sorted(recnos_.size());
  for (size_t i = 0; i < recnos_.size(); ++i)
    sorted[next[rank[key_ids_[i]]]++] = recnos_[i];
  recnos_.swap(sorted);
  std::vector<uint32_t>().swap(key_ids_);
  std::vector<uint32_t>().swap(slots_);
  rank_ = 0;
  pos_ = 0;
}

bool KeyDictionary::Next(const uint8_t** key, uint32_t* recno) {
  while (rank_ < order_.size() && pos_ == ends_[rank_]) ++rank_;
  if (rank_ == order_.size()) return false;
  *key = KeyAt(order_[rank_]);
  *recno = recnos_[pos_++];
  return true;
}

}  // namespace pamiro::cdx
