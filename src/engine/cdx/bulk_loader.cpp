// Streaming construction of a tag's pages (see bulk_loader.h). A leaf is built
// in place in one page buffer: entries grow up from the end of its header, key
// bytes grow down from the end of the page.
#include "engine/cdx/bulk_loader.h"

#include <algorithm>
#include <cstring>

#include "common/coding.h"

namespace pamiro::cdx {

// An empty tag may come with max_recno 0, so it is raised to 1 before the leaf widths are worked
// out. The widths then stay fixed, and Add refuses a record number they can't hold.
BulkLoader::BulkLoader(PageSink* pages, int key_len, uint8_t pad,
                       uint32_t max_recno)
    : pages_(pages),
      key_len_(key_len),
      pad_(pad),
      widths_(LeafWidthsFor(key_len, std::max<uint32_t>(max_recno, 1))),
      interior_capacity_(InteriorCapacity(key_len)),
      prev_key_(key_len) {}

void BulkLoader::StartLeaf(uint32_t offset, uint32_t left) {
  std::memset(leaf_, 0, kPageSize);
  leaf_off_ = offset;
  leaf_left_ = left;
  leaf_count_ = 0;
  key_end_ = kPageSize;
}

Status BulkLoader::Start() {
  auto off = pages_->Allocate();
  if (!off.ok()) return off.status();
  StartLeaf(*off, kNoPage);
  return Status::OK();
}

// The right neighbour goes into the header, so its page must be allocated before this call. The
// free count is the gap between the entries and the key bytes: with entries ending at 150 and
// key_end_ at 400 it is 250.
Status BulkLoader::WriteLeaf(uint32_t right, bool root) {
  EncodeNodeHeader(root ? (kAttrRoot | kAttrLeaf) : kAttrLeaf, leaf_count_,
                   leaf_left_, right, leaf_);
  EncodeLE16(leaf_ + kLeafFreeOffset,
             uint16_t(key_end_ - LeafEntryOffset(leaf_count_, widths_.bytes)));
  WriteLeafWidths(widths_, leaf_);
  return pages_->Write(leaf_off_, leaf_);
}

// A full node is closed only when one more entry arrives: with a capacity of 4, the fifth entry
// writes the node and starts the next. An open node therefore holds at least one entry after
// success, which Finish needs when it takes the last key.
Status BulkLoader::AddToLevel(size_t level, const uint8_t* key, uint32_t recno,
                              uint32_t child) {
  if (level == levels_.size()) {
    auto off = pages_->Allocate();
    if (!off.ok()) return off.status();
    Level fresh{*off, kNoPage, Node()};
    fresh.node.key_len = key_len_;
    levels_.push_back(std::move(fresh));
  } else if (levels_[level].node.count() == size_t(interior_capacity_)) {
    auto off = pages_->Allocate();
    if (!off.ok()) return off.status();
    Node& full = levels_[level].node;
    full.left = levels_[level].left;
    full.right = *off;
    Status s = [&] {
      uint8_t page[kPageSize];
      EncodeNode(full, pad_, page);
      return pages_->Write(levels_[level].offset, page);
    }();
    if (!s.ok()) return s;
    // The recursive call may grow levels_ and move its elements, so the reference full must not be
    // used after it. What is still needed is copied first, and the level is looked up again by
    // index.
    std::vector<uint8_t> last(full.key(full.count() - 1).begin(),
                              full.key(full.count() - 1).end());
    uint32_t last_rec = full.recnos.back();
    uint32_t full_off = levels_[level].offset;
    s = AddToLevel(level + 1, last.data(), last_rec, full_off);
    if (!s.ok()) return s;
    levels_[level].node.Clear();
    levels_[level].left = full_off;
    levels_[level].offset = *off;
  }
  Node& node = levels_[level].node;
  node.InsertEntry(node.count(),
                   {reinterpret_cast<const char*>(key), size_t(key_len_)},
                   recno, child);
  return Status::OK();
}

Status BulkLoader::Add(const uint8_t* key, uint32_t recno) {
  const int L = key_len_;
  const size_t E = widths_.bytes;
  if (recno > widths_.rec_mask())
    return Status::InvalidArgument("record number beyond the leaf width");
  LeafKeyCounts counts = CountsForLeafKey(
      leaf_count_ > 0 ? prev_key_.data() : nullptr, key, L, pad_);
  size_t free = key_end_ - LeafEntryOffset(leaf_count_, widths_.bytes);
  // With 5 key bytes to store and 3-byte entries, 8 free bytes still take the key, while 7 start a
  // new leaf.
  if (leaf_count_ > 0 && free < counts.stored(L) + E) {
    auto next = pages_->Allocate();
    if (!next.ok()) return next.status();
    uint32_t finished = leaf_off_;
    Status s = WriteLeaf(*next, false);
    if (!s.ok()) return s;
    s = AddToLevel(0, prev_key_.data(), prev_rec_, finished);
    if (!s.ok()) return s;
    StartLeaf(*next, finished);
    // The first key of a leaf has no earlier key there to share bytes with. This must come before
    // stored is computed, or the key's leading bytes would be lost.
    counts.dup = 0;
  }
  const size_t stored = counts.stored(L);
  key_end_ -= stored;
  std::memcpy(leaf_ + key_end_, key + counts.dup, stored);
  PackLeafEntry({recno, uint32_t(counts.dup), uint32_t(counts.trail)}, widths_,
                leaf_, leaf_count_);
  ++leaf_count_;
  std::memcpy(prev_key_.data(), key, L);
  prev_rec_ = recno;
  return Status::OK();
}

Result<uint32_t> BulkLoader::Finish() {
  // The first level appears only when a second leaf is started, so a single leaf, even an empty
  // one, is the root itself.
  if (levels_.empty()) {
    Status s = WriteLeaf(kNoPage, true);
    if (!s.ok()) return s;
    return leaf_off_;
  }
  Status s = AddToLevel(0, prev_key_.data(), prev_rec_, leaf_off_);
  if (s.ok()) s = WriteLeaf(kNoPage, false);
  if (!s.ok()) return s;
  // Levels close from the bottom up, because a level's last node must be entered in the one above
  // before that one is written. The size is read again on each pass, as such an entry can overflow
  // the level above and add another.
  for (size_t level = 0; level < levels_.size(); ++level) {
    const bool top = level + 1 == levels_.size();
    if (!top) {
      Node& n = levels_[level].node;
      std::vector<uint8_t> last(n.key(n.count() - 1).begin(),
                                n.key(n.count() - 1).end());
      s = AddToLevel(level + 1, last.data(), n.recnos.back(),
                     levels_[level].offset);
      if (!s.ok()) return s;
    }
    // AddToLevel may have added a level above; look again.
    Level& lv = levels_[level];
    lv.node.attr = level + 1 == levels_.size() ? kAttrRoot : 0;
    lv.node.left = lv.left;
    lv.node.right = kNoPage;
    uint8_t page[kPageSize];
    EncodeNode(lv.node, pad_, page);
    s = pages_->Write(lv.offset, page);
    if (!s.ok()) return s;
  }
  return levels_.back().offset;
}

}  // namespace pamiro::cdx
