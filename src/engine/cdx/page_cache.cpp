// Page cache with clock (second-chance) eviction. A miss takes the next slot
// whose reference bit is clear; when that slot is dirty, every dirty page is
// written back first, adjacent pages together.
#include "engine/cdx/page_cache.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pamiro::cdx {
namespace {

size_t NodeBytes(const Node& node) {
  return sizeof(Node) + node.keys.capacity() +
         node.recnos.capacity() * sizeof(uint32_t);
}

}  // namespace

PageCache::PageCache(platform::File* file, uint64_t file_size,
                     size_t capacity_pages)
    : file_(file), size_(file_size) {
  capacity_ = std::max<size_t>(capacity_pages, 8);
  // Decoded leaves may take a few times the memory of the pages themselves;
  // a large cache keeps the budget of a default-sized one.
  decoded_budget_ =
      4 * std::min<size_t>(capacity_, kDecodedBudgetPages) * kPageSize;
  // Slots come as pages are first loaded, so a small index holds little.
  const size_t initial = std::min<size_t>(capacity_, 1024);
  slots_.reserve(initial);
  slot_of_page_.resize((size_ + kPageSize - 1) / kPageSize, nullptr);
}

Result<PageCache::Slot*> PageCache::SlotFor(uint32_t offset, bool load) {
  if (!PageInFile(offset, size_)) {
    return Status::Corruption("index page offset " + std::to_string(offset) +
                              " outside the file");
  }
  if (Slot* cached = Cached(offset)) {
    cached->referenced = true;
    return cached;
  }
  Slot* victim = TakeSlot();
  Status s = Evict(victim);
  if (s.ok() && load) s = Load(offset, victim);
  if (!s.ok()) return s;
  victim->offset = offset;
  victim->referenced = true;
  slot_of_page_[offset / kPageSize] = victim;
  return victim;
}

PageCache::Slot* PageCache::TakeSlot() {
  if (slots_.size() < capacity_) {
    slots_.push_back(std::make_unique<Slot>());
    return slots_.back().get();
  }
  for (;;) {
    Slot* s = slots_[hand_].get();
    hand_ = (hand_ + 1) % slots_.size();
    if (!s->referenced) return s;
    s->referenced = false;
  }
}

Status PageCache::Evict(Slot* victim) {
  if (victim->offset == kNoPage) return Status::OK();
  // Writing every dirty page at once, in file order, turns the page-sized
  // writes of a build or a burst of inserts into a few large ones.
  Status s = victim->dirty ? Flush() : Status::OK();
  if (!s.ok()) return s;
  if (victim->node) decoded_bytes_ -= victim->node_bytes;
  victim->node.reset();  // its deque entry is dropped when reached
  victim->stale = false;
  slot_of_page_[victim->offset / kPageSize] = nullptr;
  victim->offset = kNoPage;
  return Status::OK();
}

Status PageCache::Load(uint32_t offset, Slot* victim) {
  // While the cache has room to grow, the pages after this one come in the
  // same read, up to the first one already here: a tree's leaves lie mostly
  // in key order, so a walk or a sorted run of inserts goes on to them.
  size_t run = 1;
  while (run < kReadAheadPages && slots_.size() + run <= capacity_ &&
         uint64_t(offset) + (run + 1) * kPageSize <= size_ &&
         !Cached(uint32_t(offset + run * kPageSize))) {
    ++run;
  }
  size_t got = 0;
  uint8_t* into = victim->data;
  if (run > 1) {
    read_ahead_.resize(run * kPageSize);
    into = read_ahead_.data();
  }
  Status s = file_->ReadAt(offset, into, run * kPageSize, &got);
  if (!s.ok() && run > 1) {
    // A page taken along may be what failed: the asked-for page alone
    // decides.
    run = 1;
    into = victim->data;
    s = file_->ReadAt(offset, into, kPageSize, &got);
  }
  if (!s.ok()) return s;
  if (got < kPageSize) {
    return Status::Corruption("index file ends inside the page at " +
                              std::to_string(offset));
  }
  if (run > 1) {
    std::memcpy(victim->data, into, kPageSize);
    for (size_t k = 1; k < got / kPageSize; ++k) KeepReadAhead(offset, k, into);
  }
  return Status::OK();
}

void PageCache::KeepReadAhead(uint32_t offset, size_t k, const uint8_t* run) {
  slots_.push_back(std::make_unique<Slot>());
  Slot* extra = slots_.back().get();
  std::memcpy(extra->data, run + k * kPageSize, kPageSize);
  extra->offset = uint32_t(offset + k * kPageSize);
  extra->referenced = false;  // first to go unless it is used
  slot_of_page_[extra->offset / kPageSize] = extra;
}

void PageCache::Encode(Slot* slot) {
  if (!slot->stale) return;
  // DecodedChanged()'s caller keeps the leaf within the page, so this fits.
  EncodeNode(*slot->node, slot->pad, slot->data);
  slot->stale = false;
}

void PageCache::DropDecoded(Slot* slot) {
  if (!slot->node) return;
  Encode(slot);
  decoded_bytes_ -= slot->node_bytes;
  slot->node.reset();
}

Status PageCache::Read(uint32_t offset, uint8_t* out) {
  auto slot = SlotFor(offset, true);
  if (!slot.ok()) return slot.status();
  Encode(*slot);
  std::memcpy(out, (*slot)->data, kPageSize);
  return Status::OK();
}

Result<const uint8_t*> PageCache::Peek(uint32_t offset) {
  auto slot = SlotFor(offset, true);
  if (!slot.ok()) return slot.status();
  Encode(*slot);
  return static_cast<const uint8_t*>((*slot)->data);
}

Result<const uint8_t*> PageCache::Peek(uint32_t offset, bool* decoded_leaf) {
  auto slot = SlotFor(offset, true);
  if (!slot.ok()) return slot.status();
  *decoded_leaf = (*slot)->node != nullptr;
  return static_cast<const uint8_t*>((*slot)->data);
}

Result<uint8_t*> PageCache::Mutable(uint32_t offset) {
  auto slot = SlotFor(offset, true);
  if (!slot.ok()) return slot.status();
  DropDecoded(*slot);
  (*slot)->dirty = true;
  return static_cast<uint8_t*>((*slot)->data);
}

Status PageCache::Write(uint32_t offset, const uint8_t* in) {
  // A page written past the physical end of the file has nothing to load.
  auto slot = SlotFor(offset, false);
  if (!slot.ok()) return slot.status();
  if ((*slot)->node) decoded_bytes_ -= (*slot)->node_bytes;
  (*slot)->node.reset();
  (*slot)->stale = false;
  std::memcpy((*slot)->data, in, kPageSize);
  (*slot)->dirty = true;
  return Status::OK();
}

Result<PageCache::DecodedLeaf> PageCache::Decoded(uint32_t offset, int key_len,
                                                  uint8_t pad) {
  auto found = SlotFor(offset, true);
  if (!found.ok()) return found.status();
  Slot* slot = *found;
  if (slot->node && (slot->pad != pad || slot->node->key_len != key_len))
    DropDecoded(slot);
  if (!slot->node) {
    // Make room first: dropping only encodes, it never leaves the cache.
    while (decoded_bytes_ > decoded_budget_ && !decoded_.empty()) {
      Slot* old = decoded_.front();
      decoded_.pop_front();
      if (!old->node) continue;
      if (old->node_used) {
        old->node_used = false;
        decoded_.push_back(old);
        continue;
      }
      DropDecoded(old);
    }
    auto node = std::make_unique<Node>();
    Status s = DecodeNode(slot->data, key_len, pad, size_, node.get());
    if (!s.ok()) return s;
    if (!node->is_leaf())
      return Status::Corruption("index node: expected a leaf");
    slot->payload = LeafPayloadSize(*node, pad, 0, node->count());
    slot->node_bytes = NodeBytes(*node);
    decoded_bytes_ += slot->node_bytes;
    slot->node = std::move(node);
    slot->pad = pad;
    slot->stale = false;
    decoded_.push_back(slot);
  }
  slot->node_used = true;
  return DecodedLeaf{slot->node.get(), &slot->payload};
}

void PageCache::DecodedChanged(uint32_t offset) {
  if (offset / kPageSize >= slot_of_page_.size()) return;
  Slot* slot = Cached(offset);
  if (!slot || !slot->node) return;
  slot->stale = true;
  slot->dirty = true;
  const size_t bytes = NodeBytes(*slot->node);
  decoded_bytes_ += bytes - slot->node_bytes;
  slot->node_bytes = bytes;
}

Result<uint32_t> PageCache::Append() {
  if (size_ + kPageSize > 0xFFFFFE00ull)
    return Status::InvalidArgument("index file too large");
  uint32_t offset = uint32_t(size_);
  size_ += kPageSize;
  slot_of_page_.resize((size_ + kPageSize - 1) / kPageSize, nullptr);
  static const uint8_t kZero[kPageSize] = {};
  Status s = Write(offset, kZero);
  if (!s.ok()) return s;
  return offset;
}

Status PageCache::Flush() {
  std::vector<Slot*> dirty;
  for (auto& s : slots_) {
    if (s->offset != kNoPage && s->dirty) {
      Encode(s.get());
      dirty.push_back(s.get());
    }
  }
  if (dirty.empty()) return Status::OK();
  if (before_write_) {
    Status hook = before_write_();
    if (!hook.ok()) return hook;
  }
  std::sort(dirty.begin(), dirty.end(),
            [](Slot* a, Slot* b) { return a->offset < b->offset; });
  unsynced_ = true;
  // Runs of adjacent pages go out as one write of up to kMaxRunPages pages.
  constexpr size_t kMaxRunPages = 128;
  std::vector<uint8_t> run;
  for (size_t i = 0; i < dirty.size();) {
    size_t j = i + 1;
    while (j < dirty.size() && j - i < kMaxRunPages &&
           dirty[j]->offset == dirty[j - 1]->offset + kPageSize) {
      ++j;
    }
    Status st;
    if (j - i == 1) {
      st = file_->WriteAt(dirty[i]->offset, dirty[i]->data, kPageSize);
    } else {
      run.resize((j - i) * kPageSize);
      for (size_t k = i; k < j; ++k)
        std::memcpy(run.data() + (k - i) * kPageSize, dirty[k]->data,
                    kPageSize);
      st = file_->WriteAt(dirty[i]->offset, run.data(), run.size());
    }
    if (!st.ok()) return st;
    for (size_t k = i; k < j; ++k) dirty[k]->dirty = false;
    i = j;
  }
  return Status::OK();
}

Status PageCache::Sync() {
  Status s = Flush();
  if (!s.ok() || !unsynced_) return s;
  s = file_->Sync();
  if (s.ok()) unsynced_ = false;
  return s;
}

}  // namespace pamiro::cdx
