// Binary search over the entries of a decoded node.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "engine/cdx/node.h"

namespace pamiro::cdx {

// Whether entry i of n is >= the target: (key, recno) when `prefix` is
// false, else whether its leading key.size() bytes are >= key.
inline bool EntryAtLeast(const Node& n, size_t i, std::string_view key,
                         uint32_t recno, bool prefix) {
  std::string_view k = n.key(i);
  if (prefix) {
    size_t m = std::min(key.size(), k.size());
    return k.substr(0, m).compare(key.substr(0, m)) >= 0;
  }
  return CompareEntry(k, n.recnos[i], key, recno) >= 0;
}

// The index of the first entry of n that is >= the target, or n.count().
inline size_t LowerBound(const Node& n, std::string_view key, uint32_t recno,
                         bool prefix) {
  size_t lo = 0, hi = n.count();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (EntryAtLeast(n, mid, key, recno, prefix)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Whether entry i of n is (key, recno) itself.
inline bool EntryIs(const Node& n, size_t i, std::string_view key,
                    uint32_t recno) {
  return i < n.count() && CompareEntry(n.key(i), n.recnos[i], key, recno) == 0;
}

}  // namespace pamiro::cdx
