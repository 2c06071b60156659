// Page allocation for an index file: pages come from the free-page list whose
// head sits in bytes 4-7 of the header at offset 0 (each free page holds the
// next one's offset in its first 4 bytes; 0 or -1 ends the list), else from
// the end of the file. A list read from a file is checked whole before the
// first page is taken from it: a loop, a link past the end of the file or a
// page that is still in use would hand one page out twice and corrupt the
// index it is written into.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "common/status.h"
#include "engine/cdx/page_cache.h"

namespace pamiro::cdx {

class FreeList {
 public:
  explicit FreeList(PageCache* cache) : cache_(cache) {}

  // True when the header at offset 0 names no free page.
  Result<bool> Empty();
  // Follows the list to its end. Corruption when a link is not page-aligned,
  // lies in the directory header or past the end of the file, names a page
  // already on the list (a loop) or one of `in_use` (the pages of the trees
  // and tag headers). Reads at most one page per page of the file.
  Status Verify(const std::unordered_set<uint32_t>& in_use);

  // A zeroed page, reused from the free list when it holds one.
  Result<uint32_t> Allocate();
  // Two contiguous zeroed pages at the end of the file (tag headers).
  Result<uint32_t> AllocateHeader();
  // Puts a page at the head of the free list.
  Status Free(uint32_t offset);

 private:
  PageCache* cache_;
};

}  // namespace pamiro::cdx
