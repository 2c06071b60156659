// Inserts a tag's tree gathers in memory, to put in later in entry order:
// sorted, a batch visits each part of the tree once rather than once per key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "common/status.h"

namespace pamiro::cdx {

class PendingInserts {
 public:
  // Bytes gathered at most before they must go in.
  static constexpr size_t kMaxBytes = 1 << 20;

  explicit PendingInserts(int key_len) : key_len_(key_len) {}

  bool empty() const { return entries_.empty(); }
  // Gathers (key, recno). True once kMaxBytes or more wait.
  // REQUIRES: key.size() == key_len
  bool Add(std::string_view key, uint32_t recno);
  // Forgets every gathered entry.
  void Clear() { entries_.clear(); }

  // Hands every gathered entry to insert(key, recno), a Status-returning
  // callable, in entry order, and forgets them. Each is tried, as it would
  // have been had it gone in at once; the first failure is returned.
  template <typename InsertFn>
  Status Drain(InsertFn&& insert);

 private:
  // Sorts the gathered entries into entry order; returns their number.
  size_t Sort();

  int key_len_;
  // The key, then the record number big-endian, so that byte order is entry
  // order.
  std::string entries_;
};

template <typename InsertFn>
Status PendingInserts::Drain(InsertFn&& insert) {
  if (entries_.empty()) return Status::OK();
  const size_t n = Sort();
  const size_t entry = size_t(key_len_) + 4;
  Status first;
  for (size_t i = 0; i < n; ++i) {
    const char* e = entries_.data() + i * entry;
    Status s =
        insert(std::string_view(e, key_len_),
               DecodeBE32(reinterpret_cast<const uint8_t*>(e) + key_len_));
    if (!s.ok() && first.ok()) first = s;
  }
  entries_.clear();
  return first;
}

}  // namespace pamiro::cdx
