// Page allocation for an index file: pages come from the free-page list whose
// head sits in bytes 4-7 of the header at offset 0 (each free page holds the
// next one's offset in its first 4 bytes; 0 or -1 ends the list), else from
// the end of the file.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "engine/cdx/page_cache.h"

namespace pamiro::cdx {

class FreeList {
 public:
  explicit FreeList(PageCache* cache) : cache_(cache) {}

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
