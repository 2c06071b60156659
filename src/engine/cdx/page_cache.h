// A bounded cache of 512-byte pages over one open index file. Reads copy a page
// out, writes copy a page in and mark it dirty; dirty pages reach the file on
// Flush() or when the page is evicted. The cache also keeps the file's logical
// size, which grows by whole pages as pages are appended.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/status.h"
#include "engine/cdx/node.h"
#include "platform/file_system.h"

namespace pamiro::cdx {

class PageCache {
 public:
  // `file_size` is the file's current size, a multiple of the page size.
  PageCache(platform::File* file, uint64_t file_size, size_t capacity_pages);
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // Copies the page at `offset` into out[0..511]. Corruption when the page lies
  // outside the file or the file ends inside it.
  Status Read(uint32_t offset, uint8_t* out);
  // Replaces the page at `offset`, which must lie inside the file.
  Status Write(uint32_t offset, const uint8_t* in);
  // Adds a zeroed page at the end of the file and returns its offset.
  Result<uint32_t> Append();

  uint64_t size() const { return size_; }
  Status Flush();

 private:
  struct Slot {
    uint32_t offset = kNoPage;
    bool dirty = false;
    bool referenced = false;
    uint8_t data[kPageSize];
  };
  Result<Slot*> SlotFor(uint32_t offset, bool load);
  Status WriteBack(Slot* slot);

  platform::File* file_;
  uint64_t size_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::unordered_map<uint32_t, Slot*> map_;
  size_t hand_ = 0;
};

}  // namespace pamiro::cdx
