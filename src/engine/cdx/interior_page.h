// The search of an interior page of a tag's tree in its page bytes. Interior
// keys are stored whole, so a descent reads the page as it lies, without
// decoding it.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/status.h"

namespace pamiro::cdx {

// The deepest tree a descent follows; a deeper one is taken as a loop (a
// descent also stops at a page it has passed already). The longest keys (240
// bytes) put two entries in an interior page and may leave one in a leaf, so
// a sound tree of 2^32 entries has up to 33 levels; the limit leaves room
// above that for interior nodes that inserts and deletes leave with a single
// entry.
inline constexpr size_t kMaxTreeDepth = 64;

// Where a descent goes from an interior page.
struct InteriorStep {
  uint32_t index = 0;  // the entry taken
  uint32_t child = 0;  // the page it leads to
  // Every entry is smaller than the target: the last one was taken.
  bool past_end = false;
};

// The entry of the interior page `page` (its 512 bytes, at `offset` in a file
// of `file_size` bytes) that leads to the first entry >= the target: (key,
// recno) when `prefix` is false, else the first entry whose leading key.size()
// bytes are >= key. Corruption, naming the page, when the page's attributes
// or key count make no sense or the child lies outside the file.
// REQUIRES: the page is not a leaf.
Result<InteriorStep> SearchInterior(const uint8_t* page, uint32_t offset,
                                    int key_len, uint64_t file_size,
                                    std::string_view key, uint32_t recno,
                                    bool prefix);

}  // namespace pamiro::cdx
