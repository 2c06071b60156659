// A bounded cache of 512-byte pages over one open index file. Reads copy a page
// out, writes copy a page in and mark it dirty; dirty pages reach the file on
// Flush() or when the page is evicted. The cache also keeps the file's logical
// size, which grows by whole pages as pages are appended.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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

  // The page's bytes in place, valid until the next call into the cache.
  Result<const uint8_t*> Peek(uint32_t offset);
  // As Peek(), but a page held as a decoded leaf (see Decoded()) is not
  // encoded: *decoded_leaf is set and the bytes must not be looked at.
  Result<const uint8_t*> Peek(uint32_t offset, bool* decoded_leaf);
  // The page's bytes for changing in place (the page becomes dirty), valid
  // until the next call into the cache.
  Result<uint8_t*> Mutable(uint32_t offset);

  // A decoded leaf kept with its page, so a run of inserts into one leaf
  // decodes it once and encodes it once (when the page is read as bytes,
  // written back or evicted). `payload` is the bytes its entries and keys take
  // when encoded (LeafPayloadSize). Both pointers stay valid until the next
  // call into the cache.
  struct DecodedLeaf {
    Node* node;
    size_t* payload;
  };
  // REQUIRES: the page at `offset` is a leaf of a tree with this key length
  // and pad byte. Corruption as DecodeNode() reports it.
  Result<DecodedLeaf> Decoded(uint32_t offset, int key_len, uint8_t pad);
  // Tells that the leaf Decoded() returned for `offset` was changed. Must come
  // before any other call into the cache. The change must still fit the page.
  void DecodedChanged(uint32_t offset);

  uint64_t size() const { return size_; }
  Status Flush();
  // Flush, then the file flushed to the disk when pages were written to it
  // since the cache was made or last synced.
  Status Sync();
  // Runs before any page is written; its failure stops the write.
  void set_before_write(std::function<Status()> hook) {
    before_write_ = std::move(hook);
  }

 private:
  struct Slot {
    uint32_t offset = kNoPage;
    bool dirty = false;
    bool referenced = false;
    bool stale = false;      // data lags behind node
    bool node_used = false;  // second chance for the decoded form
    uint8_t pad = 0;         // the pad byte node was decoded with
    size_t payload = 0;
    size_t node_bytes = 0;       // memory the decoded leaf's entries take
    std::unique_ptr<Node> node;  // the decoded leaf, when kept
    uint8_t data[kPageSize];
  };
  // The slot holding the page at `offset`, loaded from the file when `load`
  // and not yet cached. Corruption when the page lies outside the file.
  Result<Slot*> SlotFor(uint32_t offset, bool load);
  // A slot to reuse: a new one while the cache may grow, else the next one
  // the clock hand finds unreferenced (clearing reference bits on its way).
  Slot* TakeSlot();
  // Writes back (with every other dirty page) and forgets what the slot holds.
  Status Evict(Slot* victim);
  // Reads the page at `offset` into victim, with read-ahead.
  Status Load(uint32_t offset, Slot* victim);
  // Keeps page k of a read-ahead run that starts at `offset` in a new slot.
  void KeepReadAhead(uint32_t offset, size_t k, const uint8_t* run);
  // The slot holding the page at `offset`, or nullptr.
  // REQUIRES: offset / kPageSize < slot_of_page_.size()
  Slot* Cached(uint32_t offset) const {
    return slot_of_page_[offset / kPageSize];
  }
  // Brings data up to date with a changed decoded leaf.
  void Encode(Slot* slot);
  // Encodes and forgets the decoded leaf.
  void DropDecoded(Slot* slot);

  // Pages read together on a miss while the cache is still growing.
  static constexpr size_t kReadAheadPages = 16;
  std::vector<uint8_t> read_ahead_;
  // Pages whose decoded-leaf budget a larger cache keeps.
  static constexpr size_t kDecodedBudgetPages = 8192;

  platform::File* file_;
  std::function<Status()> before_write_;
  bool unsynced_ = false;  // pages written since the last Sync
  uint64_t size_;
  size_t capacity_;  // slots at most
  std::vector<std::unique_ptr<Slot>> slots_;
  // For each page of the file, the slot holding it or nullptr: a lookup is
  // one array read (8 bytes per page of the file).
  std::vector<Slot*> slot_of_page_;
  size_t hand_ = 0;
  // Slots holding a decoded leaf, oldest first, dropped with a second chance
  // once their entries take more than decoded_budget_ bytes.
  std::deque<Slot*> decoded_;
  size_t decoded_bytes_ = 0;
  size_t decoded_budget_;
};

}  // namespace pamiro::cdx
