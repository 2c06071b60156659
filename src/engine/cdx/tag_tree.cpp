// Tag B+tree updates. An insert or delete changes one leaf, then walks back up
// the descent path: a node that still fits is written and its parent's entry
// is set to the node's new last key; a node that overflows is split in two
// (the new right half goes to a fresh page linked after it) and the parent
// gains an entry; an emptied node is unlinked, freed and dropped from its
// parent. A root that overflows moves both halves to new pages and stays put.
#include "engine/cdx/tag_tree.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "common/coding.h"
#include "engine/cdx/key_sorter.h"

namespace pamiro::cdx {
namespace {

bool EntryAtLeast(const Node& n, size_t i, std::string_view key, uint32_t recno,
                  bool prefix) {
  std::string_view k = n.key(i);
  if (prefix) {
    size_t m = std::min(key.size(), k.size());
    return k.substr(0, m).compare(key.substr(0, m)) >= 0;
  }
  return CompareEntry(k, n.recnos[i], key, recno) >= 0;
}

size_t LowerBound(const Node& n, std::string_view key, uint32_t recno,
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

// Key bytes a leaf stores for `key` after `prev` (none for the first entry).
size_t StoredBytes(const uint8_t* prev, const uint8_t* key, int len,
                   uint8_t pad) {
  const size_t trail = TrailCount(key, len, pad);
  const size_t dup =
      prev ? std::min(CommonPrefix(prev, key, size_t(len)), len - trail) : 0;
  return len - dup - trail;
}

uint32_t MaxRecno(const Node& n) {
  uint32_t m = 1;
  for (uint32_t r : n.recnos) m = std::max(m, r);
  return m;
}

}  // namespace

Status TagTree::ReadNode(uint32_t offset, Node* node) {
  // A leaf the cache holds decoded is copied; any other page is decoded from
  // the cache's bytes in place.
  bool decoded_leaf = false;
  auto page = cache_->Peek(offset, &decoded_leaf);
  if (!page.ok()) return page.status();
  if (decoded_leaf) {
    auto held = cache_->Decoded(offset, key_len_, pad_);
    if (held.ok()) {
      *node = *held->node;
      return Status::OK();
    }
    page = cache_->Peek(offset);
    if (!page.ok()) return page.status();
  }
  Status s = DecodeNode(*page, key_len_, pad_, cache_->size(), node);
  if (!s.ok())
    return Status::Corruption(s.message() + " (page at " +
                              std::to_string(offset) + ")");
  return s;
}

Status TagTree::WriteNode(uint32_t offset, const Node& node) {
  uint8_t page[kPageSize];
  if (!EncodeNode(node, pad_, page)) {
    return Status::Corruption("index node overflow at " +
                              std::to_string(offset));
  }
  return cache_->Write(offset, page);
}

Result<uint32_t> TagTree::InteriorChild(const uint8_t* page, uint32_t offset,
                                        std::string_view key, uint32_t recno,
                                        bool prefix, bool* past_end) {
  // Interior keys are stored whole, so the page is searched as it lies.
  const size_t entry_len = size_t(key_len_) + 8;
  const uint16_t attr = DecodeLE16(page);
  const uint32_t n = DecodeLE16(page + 2);
  if (attr > 3 || n == 0 || n > uint32_t(InteriorCapacity(key_len_))) {
    return Status::Corruption(
        "index node: interior key count out of range (page at " +
        std::to_string(offset) + ")");
  }
  auto at_least = [&](uint32_t i) {
    const uint8_t* e = page + kNodeHeaderSize + i * entry_len;
    std::string_view k(reinterpret_cast<const char*>(e), key_len_);
    if (prefix) {
      size_t m = std::min(key.size(), k.size());
      return k.substr(0, m).compare(key.substr(0, m)) >= 0;
    }
    return CompareEntry(k, DecodeBE32(e + key_len_), key, recno) >= 0;
  };
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (at_least(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo == n) {
    *past_end = true;
    lo = n - 1;
  }
  uint32_t child =
      DecodeBE32(page + kNodeHeaderSize + lo * entry_len + key_len_ + 4);
  if (child % kPageSize != 0 || uint64_t(child) + kPageSize > cache_->size()) {
    return Status::Corruption(
        "index node: child pointer out of range (page at " +
        std::to_string(offset) + ")");
  }
  return child;
}

Status TagTree::Descend(std::string_view key, uint32_t recno, bool prefix,
                        std::vector<Step>* path, Node* leaf,
                        uint32_t* leaf_offset, bool* past_end) {
  Status s = ApplyPending();
  if (!s.ok()) return s;
  return DescendNow(key, recno, prefix, path, leaf, leaf_offset, past_end);
}

Status TagTree::DescendNow(std::string_view key, uint32_t recno, bool prefix,
                           std::vector<Step>* path, Node* leaf,
                           uint32_t* leaf_offset, bool* past_end) {
  // The path's nodes are decoded over the ones a previous descent left, so a
  // reused path keeps its memory.
  size_t used = 0;
  *past_end = false;
  uint32_t offset = root_;
  uint32_t seen[kMaxDepth];
  for (size_t depth = 0;; ++depth) {
    if (depth >= kMaxDepth ||
        std::find(seen, seen + depth, offset) != seen + depth) {
      return Status::Corruption("index tree loops or is too deep at " +
                                std::to_string(offset));
    }
    seen[depth] = offset;
    if (!path) {
      // A search: interior pages are read in place and the leaf comes from
      // the cache's decoded form, so a hot tree is searched without decoding.
      bool decoded_leaf = false;
      auto peeked = cache_->Peek(offset, &decoded_leaf);
      if (!peeked.ok()) return peeked.status();
      const uint8_t* bytes = *peeked;
      if (decoded_leaf || DecodeLE16(bytes) & kAttrLeaf) {
        auto node = cache_->Decoded(offset, key_len_, pad_);
        if (!node.ok())
          return Status::Corruption(node.status().message() + " (page at " +
                                    std::to_string(offset) + ")");
        *leaf = *node->node;
        *leaf_offset = offset;
        return Status::OK();
      }
      auto child = InteriorChild(bytes, offset, key, recno, prefix, past_end);
      if (!child.ok()) return child.status();
      offset = *child;
      continue;
    }
    // An update: every node on the way is decoded for the path.
    auto bytes = cache_->Peek(offset);
    if (!bytes.ok()) return bytes.status();
    Node* target = leaf;
    if (!(DecodeLE16(*bytes) & kAttrLeaf)) {
      if (used == path->size()) path->emplace_back();
      target = &(*path)[used].node;
    }
    Status s = DecodeNode(*bytes, key_len_, pad_, cache_->size(), target);
    if (!s.ok())
      return Status::Corruption(s.message() + " (page at " +
                                std::to_string(offset) + ")");
    if (target->is_leaf()) {
      path->resize(used);
      *leaf_offset = offset;
      return Status::OK();
    }
    Step& step = (*path)[used++];
    size_t i = LowerBound(step.node, key, recno, prefix);
    if (i == step.node.count()) {
      *past_end = true;
      i = step.node.count() - 1;
    }
    step.offset = offset;
    step.index = i;
    offset = step.node.children[i];
  }
}

Status TagTree::EdgeLeaf(bool rightmost, Node* leaf, uint32_t* leaf_offset) {
  Status applied = ApplyPending();
  if (!applied.ok()) return applied;
  uint32_t offset = root_;
  for (size_t depth = 0;; ++depth) {
    if (depth >= kMaxDepth) return Status::Corruption("index tree too deep");
    Status s = ReadNode(offset, leaf);
    if (!s.ok()) return s;
    if (leaf->is_leaf()) {
      *leaf_offset = offset;
      return Status::OK();
    }
    offset = rightmost ? leaf->children.back() : leaf->children.front();
  }
}

Status TagTree::SetLeftLink(uint32_t offset, uint32_t left) {
  auto page = cache_->Mutable(offset);
  if (!page.ok()) return page.status();
  EncodeLE32(*page + 4, left);
  return Status::OK();
}

Status TagTree::SetRightLink(uint32_t offset, uint32_t right) {
  auto page = cache_->Mutable(offset);
  if (!page.ok()) return page.status();
  EncodeLE32(*page + 8, right);
  return Status::OK();
}

void TagTree::Split(Node* node, Node* right, bool append_pattern) {
  right->Clear();
  right->attr = node->attr & ~kAttrRoot;
  right->key_len = node->key_len;
  right->widths = node->widths;
  const size_t n = node->count();
  size_t at = n / 2;
  if (!node->is_leaf()) {
    if (append_pattern) at = n - 1;
  } else {
    // Entry sizes as stored in the whole node; a right half's first entry is
    // stored without its duplicate count.
    const int L = key_len_;
    const size_t bytes = node->widths.bytes;
    // prefix_size[i]: entries 0..i-1 as stored; lead_size[i]: entry i as the
    // first of a node.
    std::vector<size_t> prefix_size{0}, lead_size;
    prefix_size.reserve(n + 1);
    lead_size.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* k = node->keys.data() + i * L;
      const size_t trail = TrailCount(k, L, pad_);
      const size_t dup =
          i == 0 ? 0 : std::min(CommonPrefix(k - L, k, L), L - trail);
      lead_size.push_back(bytes + L - trail);
      prefix_size.push_back(prefix_size.back() + bytes + L - dup - trail);
    }
    size_t best = n / 2, best_cost = SIZE_MAX;
    for (size_t s = 1; s < n; ++s) {
      size_t left = prefix_size[s];
      size_t rest = prefix_size[n] - prefix_size[s + 1] + lead_size[s];
      if (left > kLeafCapacity || rest > kLeafCapacity) continue;
      size_t cost =
          append_pattern ? (kLeafCapacity - left) : std::max(left, rest);
      if (cost < best_cost) {
        best_cost = cost;
        best = s;
      }
    }
    at = best;
  }
  node->MoveTail(at, right);
}

Status TagTree::Rebalance(std::vector<Step>* path, Node* leaf,
                          uint32_t leaf_offset, bool leaf_full) {
  Node* cur = leaf;
  uint32_t cur_off = leaf_offset;
  size_t level = path->size();
  uint8_t page[kPageSize];
  ++version_;
  for (;;) {
    const bool at_root = level == 0;
    if (!at_root && cur->count() == 0) {
      // Unlink the emptied node and drop its parent entry.
      if (cur->left != kNoPage) {
        Status s = SetRightLink(cur->left, cur->right);
        if (!s.ok()) return s;
      }
      if (cur->right != kNoPage) {
        Status s = SetLeftLink(cur->right, cur->left);
        if (!s.ok()) return s;
      }
      Status s = free_list_->Free(cur_off);
      if (!s.ok()) return s;
      Step& parent = (*path)[level - 1];
      parent.node.EraseEntry(parent.index);
      cur = &parent.node;
      cur_off = parent.offset;
      --level;
      continue;
    }
    if (at_root && cur->count() == 0 && !cur->is_leaf()) {
      cur->Clear();
      cur->attr = kAttrRoot | kAttrLeaf;
      cur->widths = LeafWidthsFor(key_len_, 1);
    }
    const bool known_full = leaf_full && cur == leaf;
    if (!known_full && EncodeNode(*cur, pad_, page)) {
      Status s = cache_->Write(cur_off, page);
      if (!s.ok() || at_root) return s;
      Step& parent = (*path)[level - 1];
      const size_t i = parent.index;
      std::string_view last = cur->key(cur->count() - 1);
      uint32_t last_rec = cur->recnos.back();
      if (CompareEntry(parent.node.key(i), parent.node.recnos[i], last,
                       last_rec) == 0) {
        return Status::OK();
      }
      std::memcpy(parent.node.keys.data() + i * key_len_, last.data(),
                  key_len_);
      parent.node.recnos[i] = last_rec;
      cur = &parent.node;
      cur_off = parent.offset;
      --level;
      continue;
    }
    const bool append_pattern = cur->right == kNoPage;
    Node right;
    if (at_root) {
      Node left = *cur;
      left.attr = cur->attr & ~kAttrRoot;
      Split(&left, &right, false);
      auto a = free_list_->Allocate();
      if (!a.ok()) return a.status();
      auto b = free_list_->Allocate();
      if (!b.ok()) return b.status();
      left.left = kNoPage;
      left.right = *b;
      right.left = *a;
      right.right = kNoPage;
      Status s = WriteNode(*a, left);
      if (s.ok()) s = WriteNode(*b, right);
      if (!s.ok()) return s;
      Node root;
      root.attr = kAttrRoot;
      root.key_len = key_len_;
      root.InsertEntry(0, left.key(left.count() - 1), left.recnos.back(), *a);
      root.InsertEntry(1, right.key(right.count() - 1), right.recnos.back(),
                       *b);
      return WriteNode(root_, root);
    }
    Split(cur, &right, append_pattern);
    auto r = free_list_->Allocate();
    if (!r.ok()) return r.status();
    right.left = cur_off;
    right.right = cur->right;
    if (cur->right != kNoPage) {
      Status s = SetLeftLink(cur->right, *r);
      if (!s.ok()) return s;
    }
    cur->right = *r;
    Status s = WriteNode(cur_off, *cur);
    if (s.ok()) s = WriteNode(*r, right);
    if (!s.ok()) return s;
    Step& parent = (*path)[level - 1];
    const size_t i = parent.index;
    std::memcpy(parent.node.keys.data() + i * key_len_,
                cur->key(cur->count() - 1).data(), key_len_);
    parent.node.recnos[i] = cur->recnos.back();
    parent.node.InsertEntry(i + 1, right.key(right.count() - 1),
                            right.recnos.back(), *r);
    cur = &parent.node;
    cur_off = parent.offset;
    --level;
  }
}

Result<size_t> TagTree::FindLeaf(std::string_view key, uint32_t recno,
                                 uint32_t* offsets, uint32_t* indices,
                                 uint32_t* leaf_offset, bool* decoded_leaf) {
  uint32_t offset = root_;
  const size_t entry_len = size_t(key_len_) + 8;
  for (size_t depth = 0;; ++depth) {
    if (depth >= kMaxDepth ||
        std::find(offsets, offsets + depth, offset) != offsets + depth) {
      return Status::Corruption("index tree loops or is too deep at " +
                                std::to_string(offset));
    }
    auto peek = cache_->Peek(offset, decoded_leaf);
    if (!peek.ok()) return peek.status();
    const uint8_t* page = *peek;
    // The search below jumps about the page; asking for all of it at once
    // lets the memory fetch its lines together rather than one after another.
    for (uint32_t line = 64; line < kPageSize; line += 64)
      __builtin_prefetch(page + line);
    const uint16_t attr = *decoded_leaf ? kAttrLeaf : DecodeLE16(page);
    if (attr & kAttrLeaf) {
      *leaf_offset = offset;
      return depth;
    }
    const uint32_t n = DecodeLE16(page + 2);
    if (attr > 3 || n == 0 || n > uint32_t(InteriorCapacity(key_len_))) {
      return Status::Corruption(
          "index node: interior key count out of range (page at " +
          std::to_string(offset) + ")");
    }
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const uint8_t* e = page + kNodeHeaderSize + mid * entry_len;
      std::string_view k(reinterpret_cast<const char*>(e), key_len_);
      if (CompareEntry(k, DecodeBE32(e + key_len_), key, recno) >= 0) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    if (lo == n) lo = n - 1;
    const uint32_t child =
        DecodeBE32(page + kNodeHeaderSize + lo * entry_len + key_len_ + 4);
    if (child % kPageSize != 0 ||
        uint64_t(child) + kPageSize > cache_->size()) {
      return Status::Corruption(
          "index node: child pointer out of range (page at " +
          std::to_string(offset) + ")");
    }
    offsets[depth] = offset;
    indices[depth] = lo;
    offset = child;
  }
}

bool TagTree::WithinHint(const LeafHint& hint, std::string_view key,
                         uint32_t recno) {
  if (!hint.valid) return false;
  if (hint.depth == 0) return true;  // the root is the only leaf
  auto page = cache_->Peek(hint.offsets[hint.depth - 1]);
  if (!page.ok()) return false;
  const uint8_t* e = *page + kNodeHeaderSize +
                     hint.indices[hint.depth - 1] * (size_t(key_len_) + 8);
  std::string_view last(reinterpret_cast<const char*>(e), key_len_);
  return CompareEntry(key, recno, last, DecodeBE32(e + key_len_)) <= 0;
}

Status TagTree::FastInsert(std::string_view key, uint32_t recno, LeafHint* hint,
                           bool* done, bool* full) {
  *done = false;
  *full = false;
  LeafHint local;
  LeafHint& path = hint ? *hint : local;
  uint32_t* const offsets = path.offsets;
  uint32_t* const indices = path.indices;
  bool decoded_leaf = false;
  Result<size_t> depth = size_t(0);
  uint32_t leaf_off;
  if (WithinHint(path, key, recno)) {
    leaf_off = path.leaf;
    depth = path.depth;
    auto peek = cache_->Peek(leaf_off, &decoded_leaf);
    if (!peek.ok()) return peek.status();
  } else {
    path.valid = false;
    depth = FindLeaf(key, recno, offsets, indices, &leaf_off, &decoded_leaf);
    if (!depth.ok()) return depth.status();
    path.valid = hint != nullptr;
    path.depth = *depth;
    path.leaf = leaf_off;
  }
  if (!decoded_leaf) {
    // Inserted into the page bytes, without decoding the leaf (which a run
    // of inserts at random places would do once per insert). It works on a
    // copy, so a page it leaves alone (the entry is there, or the general
    // path must do it) is not marked changed.
    uint8_t copy[kPageSize];
    auto page = cache_->Peek(leaf_off);
    if (!page.ok()) return page.status();
    std::memcpy(copy, *page, kPageSize);
    const LeafInsertResult r =
        InsertIntoLeafPage(copy, key_len_, pad_, cache_->size(), key, recno);
    *full = r.outcome == LeafInsert::kFull;
    if (r.outcome == LeafInsert::kNotHere || *full) return Status::OK();
    *done = true;
    if (r.outcome == LeafInsert::kPresent) return Status::OK();
    auto mutable_page = cache_->Mutable(leaf_off);
    if (!mutable_page.ok()) return mutable_page.status();
    std::memcpy(*mutable_page, copy, kPageSize);
    ++version_;
    if (r.pos + 1 < r.count) return Status::OK();
    return RaiseLastKey(key, recno, *depth, offsets, indices);
  }
  auto decoded = cache_->Decoded(leaf_off, key_len_, pad_);
  if (!decoded.ok()) {
    return Status::Corruption(decoded.status().message() + " (page at " +
                              std::to_string(leaf_off) + ")");
  }
  Node& leaf = *decoded->node;
  const size_t n = leaf.count();
  if (n == 0) return Status::OK();
  const size_t pos = LowerBound(leaf, key, recno, false);
  if (pos < n &&
      CompareEntry(leaf.key(pos), leaf.recnos[pos], key, recno) == 0) {
    *done = true;
    return Status::OK();
  }
  // The entry widths stay as they are when the record number fits them (the
  // general path widens them otherwise).
  const LeafWidths& w = leaf.widths;
  if (w.dup_bits != LeafWidthsFor(key_len_, 1).dup_bits ||
      w.rec_bits + w.dup_bits + w.trl_bits != 8 * w.bytes ||
      recno > w.rec_mask()) {
    return Status::OK();
  }
  const int L = key_len_;
  const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
  const uint8_t* prev = pos > 0 ? leaf.keys.data() + (pos - 1) * L : nullptr;
  const uint8_t* next = pos < n ? leaf.keys.data() + pos * L : nullptr;
  size_t grown = *decoded->payload + w.bytes + StoredBytes(prev, k, L, pad_);
  if (next) {
    grown += StoredBytes(k, next, L, pad_);
    grown -= StoredBytes(prev, next, L, pad_);
  }
  if (grown > kLeafCapacity) return Status::OK();
  leaf.InsertEntry(pos, key, recno, 0);
  *decoded->payload = grown;
  cache_->DecodedChanged(leaf_off);
  ++version_;
  *done = true;
  if (pos < n) return Status::OK();
  return RaiseLastKey(key, recno, *depth, offsets, indices);
}

Status TagTree::RaiseLastKey(std::string_view key, uint32_t recno, size_t depth,
                             const uint32_t* offsets, const uint32_t* indices) {
  const int L = key_len_;
  const size_t entry_len = size_t(L) + 8;
  for (size_t d = depth; d-- > 0;) {
    auto page = cache_->Mutable(offsets[d]);
    if (!page.ok()) return page.status();
    uint8_t* e = *page + kNodeHeaderSize + indices[d] * entry_len;
    std::memcpy(e, key.data(), L);
    EncodeBE32(e + L, recno);
    if (indices[d] + 1 != DecodeLE16(*page + 2)) break;
  }
  return Status::OK();
}

Status TagTree::Insert(std::string_view key, uint32_t recno) {
  if (key.size() != size_t(key_len_))
    return Status::InvalidArgument("key length differs from the tag's");
  if (!buffered_) return InsertNow(key, recno);
  pending_.append(key);
  uint8_t rec[4];
  EncodeBE32(rec, recno);
  pending_.append(reinterpret_cast<const char*>(rec), 4);
  ++version_;
  return pending_.size() >= kPendingBytes ? ApplyPending() : Status::OK();
}

Status TagTree::ApplyPending() {
  if (pending_.empty()) return Status::OK();
  const size_t entry = size_t(key_len_) + 4;
  const size_t n = pending_.size() / entry;
  SortEntries(reinterpret_cast<uint8_t*>(pending_.data()), n, entry);
  const char* base = pending_.data();
  // Every entry is tried, as it would have been had it gone in at once; one
  // that fails is dropped and the first failure is reported, so a damaged part
  // of the tree costs those entries and not every later use of the tag.
  Status first;
  LeafHint hint;
  for (size_t i = 0; i < n; ++i) {
    const char* e = base + i * entry;
    Status s = InsertNow(
        std::string_view(e, key_len_),
        DecodeBE32(reinterpret_cast<const uint8_t*>(e) + key_len_), &hint);
    if (!s.ok()) {
      hint.valid = false;
      if (first.ok()) first = s;
    }
  }
  pending_.clear();
  return first;
}

Status TagTree::InsertNow(std::string_view key, uint32_t recno,
                          LeafHint* hint) {
  bool done, full;
  Status fast = FastInsert(key, recno, hint, &done, &full);
  if (!fast.ok() || done) return fast;
  // The general path may split nodes and so move the keys of any leaf.
  if (hint) hint->valid = false;
  std::vector<Step>& path = path_scratch_;
  Node& leaf = leaf_scratch_;
  uint32_t leaf_off;
  bool past_end;
  Status s = DescendNow(key, recno, false, &path, &leaf, &leaf_off, &past_end);
  if (!s.ok()) return s;
  size_t pos = LowerBound(leaf, key, recno, false);
  if (pos < leaf.count() &&
      CompareEntry(leaf.key(pos), leaf.recnos[pos], key, recno) == 0) {
    return Status::OK();
  }
  leaf.InsertEntry(pos, key, recno, 0);
  const LeafWidths had = leaf.widths;
  // Widen the entries when the record number does not fit, keeping at least
  // the width the leaf already has.
  LeafWidths need = LeafWidthsFor(key_len_, std::max(recno, MaxRecno(leaf)));
  if (need.dup_bits != leaf.widths.dup_bits || need.bytes > leaf.widths.bytes ||
      leaf.widths.rec_bits + leaf.widths.dup_bits + leaf.widths.trl_bits !=
          8 * leaf.widths.bytes) {
    if (need.dup_bits == leaf.widths.dup_bits &&
        leaf.widths.bytes > need.bytes) {
      need = LeafWidthsFor(key_len_, leaf.widths.rec_mask());
    }
    leaf.widths = need;
  }
  return Rebalance(&path, &leaf, leaf_off, full && leaf.widths == had);
}

Status TagTree::Delete(std::string_view key, uint32_t recno) {
  if (key.size() != size_t(key_len_))
    return Status::InvalidArgument("key length differs from the tag's");
  Status applied = ApplyPending();
  if (!applied.ok()) return applied;
  std::vector<Step> path;
  Node leaf;
  uint32_t leaf_off;
  bool past_end;
  Status s = Descend(key, recno, false, &path, &leaf, &leaf_off, &past_end);
  if (!s.ok()) return s;
  size_t pos = LowerBound(leaf, key, recno, false);
  if (pos == leaf.count() ||
      CompareEntry(leaf.key(pos), leaf.recnos[pos], key, recno) != 0) {
    return Status::NotFound("index entry not found");
  }
  leaf.EraseEntry(pos);
  return Rebalance(&path, &leaf, leaf_off);
}

Status TagTree::CollectPages(std::vector<uint32_t>* pages) {
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> level{root_};
  Node node;
  for (size_t depth = 0; !level.empty(); ++depth) {
    if (depth >= kMaxDepth) return Status::Corruption("index tree too deep");
    std::vector<uint32_t> next;
    for (uint32_t off : level) {
      if (!seen.insert(off).second)
        return Status::Corruption("index page reached twice");
      pages->push_back(off);
      Status s = ReadNode(off, &node);
      if (!s.ok()) return s;
      if (!node.is_leaf())
        next.insert(next.end(), node.children.begin(), node.children.end());
    }
    level = std::move(next);
  }
  return Status::OK();
}

}  // namespace pamiro::cdx
