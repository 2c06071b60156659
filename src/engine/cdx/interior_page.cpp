// Binary search over an interior page's entries: key_len key bytes, the
// record number and the child offset, both big-endian.
#include "engine/cdx/interior_page.h"

#include <algorithm>

#include "common/coding.h"
#include "engine/cdx/node.h"
#include "engine/cdx/page_error.h"

namespace pamiro::cdx {
namespace {

// The index of the first of the n entries at `entries` that is >= the target.
template <bool kPrefix>
uint32_t LowerBound(const uint8_t* entries, uint32_t n, int key_len,
                    std::string_view key, uint32_t recno) {
  const size_t entry_len = size_t(key_len) + kInteriorLinkBytes;
  uint32_t lo = 0, hi = n;
  // Entries before lo are smaller than the target and those from hi on are not, so a result of n
  // means every entry is smaller. With keys 10, 20, 30 and target 25, mid is 1, then 2, and the
  // result is 2.
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const uint8_t* e = entries + mid * entry_len;
    std::string_view k(reinterpret_cast<const char*>(e), key_len);
    bool at_least;
    if constexpr (kPrefix) {
      // Only the bytes both sides have are compared, and recno plays no part. Entries sorted by
      // whole key are also sorted by their leading bytes, so halving still works.
      const size_t m = std::min(key.size(), k.size());
      at_least = k.substr(0, m).compare(key.substr(0, m)) >= 0;
    } else {
      at_least = CompareEntry(k, DecodeBE32(e + key_len), key, recno) >= 0;
    }
    if (at_least) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

}  // namespace

Result<InteriorStep> SearchInterior(const uint8_t* page, uint32_t offset,
                                    int key_len, uint64_t file_size,
                                    std::string_view key, uint32_t recno,
                                    bool prefix) {
  const uint16_t attr = DecodeLE16(page + kNodeAttrOffset);
  const uint32_t n = DecodeLE16(page + kNodeCountOffset);
  // With n at 0, the n - 1 below would wrap; above the capacity, the search would read past the
  // page.
  if (attr > 3 || n == 0 || n > uint32_t(InteriorCapacity(key_len))) {
    return CorruptPage("index node: interior key count out of range", offset);
  }
  const uint8_t* entries = page + kInteriorEntriesOffset;
  InteriorStep step;
  step.index = prefix ? LowerBound<true>(entries, n, key_len, key, recno)
                      : LowerBound<false>(entries, n, key_len, key, recno);
  // A target above every entry still descends, through the last child.
  if (step.index == n) {
    step.past_end = true;
    step.index = n - 1;
  }
  step.child = DecodeBE32(page + InteriorEntryOffset(step.index, key_len) +
                          key_len + kInteriorRecordBytes);
  // The sum is taken in 64 bits: a child near 2^32 would wrap in 32 bits and pass the test.
  if (step.child % kPageSize != 0 ||
      uint64_t(step.child) + kPageSize > file_size) {
    return CorruptPage("index node: child pointer out of range", offset);
  }
  return step;
}

}  // namespace pamiro::cdx
