// Page cache with clock (second-chance) eviction. A miss takes the next slot
// whose reference bit is clear, writing it back first when it is dirty.
#include "engine/cdx/page_cache.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pamiro::cdx {

PageCache::PageCache(platform::File* file, uint64_t file_size,
                     size_t capacity_pages)
    : file_(file), size_(file_size) {
  capacity_pages = std::max<size_t>(capacity_pages, 8);
  slots_.reserve(capacity_pages);
  map_.reserve(capacity_pages * 2);
  for (size_t i = 0; i < capacity_pages; ++i)
    slots_.push_back(std::make_unique<Slot>());
}

Status PageCache::WriteBack(Slot* slot) {
  if (!slot->dirty) return Status::OK();
  Status s = file_->WriteAt(slot->offset, slot->data, kPageSize);
  if (s.ok()) slot->dirty = false;
  return s;
}

Result<PageCache::Slot*> PageCache::SlotFor(uint32_t offset, bool load) {
  if (offset % kPageSize != 0 || uint64_t(offset) + kPageSize > size_) {
    return Status::Corruption("index page offset " + std::to_string(offset) +
                              " outside the file");
  }
  auto it = map_.find(offset);
  if (it != map_.end()) {
    it->second->referenced = true;
    return it->second;
  }
  Slot* victim = nullptr;
  for (;;) {
    Slot* s = slots_[hand_].get();
    hand_ = (hand_ + 1) % slots_.size();
    if (s->referenced) {
      s->referenced = false;
      continue;
    }
    victim = s;
    break;
  }
  if (victim->offset != kNoPage) {
    Status s = WriteBack(victim);
    if (!s.ok()) return s;
    map_.erase(victim->offset);
    victim->offset = kNoPage;
  }
  if (load) {
    size_t got = 0;
    Status s = file_->ReadAt(offset, victim->data, kPageSize, &got);
    if (!s.ok()) return s;
    if (got != kPageSize) {
      return Status::Corruption("index file ends inside the page at " +
                                std::to_string(offset));
    }
  }
  victim->offset = offset;
  victim->referenced = true;
  map_[offset] = victim;
  return victim;
}

Status PageCache::Read(uint32_t offset, uint8_t* out) {
  auto slot = SlotFor(offset, true);
  if (!slot.ok()) return slot.status();
  std::memcpy(out, (*slot)->data, kPageSize);
  return Status::OK();
}

Status PageCache::Write(uint32_t offset, const uint8_t* in) {
  // A page written past the physical end of the file has nothing to load.
  auto slot = SlotFor(offset, false);
  if (!slot.ok()) return slot.status();
  std::memcpy((*slot)->data, in, kPageSize);
  (*slot)->dirty = true;
  return Status::OK();
}

Result<uint32_t> PageCache::Append() {
  if (size_ + kPageSize > 0xFFFFFE00ull)
    return Status::InvalidArgument("index file too large");
  uint32_t offset = uint32_t(size_);
  size_ += kPageSize;
  static const uint8_t kZero[kPageSize] = {};
  Status s = Write(offset, kZero);
  if (!s.ok()) return s;
  return offset;
}

Status PageCache::Flush() {
  std::vector<Slot*> dirty;
  for (auto& s : slots_) {
    if (s->offset != kNoPage && s->dirty) dirty.push_back(s.get());
  }
  std::sort(dirty.begin(), dirty.end(),
            [](Slot* a, Slot* b) { return a->offset < b->offset; });
  for (Slot* s : dirty) {
    Status st = WriteBack(s);
    if (!st.ok()) return st;
  }
  return Status::OK();
}

}  // namespace pamiro::cdx
