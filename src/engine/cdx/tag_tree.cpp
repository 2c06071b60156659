// Tag B+tree updates. An insert first tries the quick way (LeafFastInsert),
// which changes one leaf where it lies. Otherwise, and for a delete, the leaf
// is changed decoded and the descent path is walked back up: a node that still
// fits is written and its parent's entry is set to the node's new last key; a
// node that overflows is split in two (the new right half goes to a fresh page
// linked after it) and the parent gains an entry; an emptied node is
// unlinked, freed and dropped from its parent. A root that overflows moves
// both halves to new pages and stays put.
#include "engine/cdx/tag_tree.h"

#include <algorithm>
#include <cstring>

#include "engine/cdx/interior_page.h"
#include "engine/cdx/node_search.h"
#include "engine/cdx/page_collection.h"
#include "engine/cdx/page_error.h"

namespace pamiro::cdx {
namespace {

uint32_t MaxRecno(const Node& n) {
  uint32_t m = 1;
  for (uint32_t r : n.recnos) m = std::max(m, r);
  return m;
}

// Widens the leaf's entries when `recno` does not fit them, keeping at least
// the width the leaf already has.
void WidenFor(Node* leaf, int key_len, uint32_t recno) {
  LeafWidths& w = leaf->widths;
  LeafWidths need = LeafWidthsFor(key_len, std::max(recno, MaxRecno(*leaf)));
  if (need.dup_bits != w.dup_bits || need.bytes > w.bytes ||
      w.rec_bits + w.dup_bits + w.trl_bits != 8 * w.bytes) {
    if (need.dup_bits == w.dup_bits && w.bytes > need.bytes) {
      need = LeafWidthsFor(key_len, w.rec_mask());
    }
    w = need;
  }
}

// Whether a descent that passed seen[0, depth) loops back to `offset` or
// goes deeper than a tree can be.
bool LoopsOrTooDeep(const uint32_t* seen, size_t depth, uint32_t offset) {
  return depth >= kMaxTreeDepth ||
         std::find(seen, seen + depth, offset) != seen + depth;
}

Status LoopError(uint32_t offset) {
  return Status::Corruption("index tree loops or is too deep at " +
                            std::to_string(offset));
}

// Reads the page at `offset`: a leaf the cache holds decoded is handed to
// `from_node`; any other page, or a held leaf the cache cannot hand out, is
// decoded by `from_page` from the cache's bytes in place. Inlined into each
// reader, as the code it replaced was: the readers lie on every descent.
template <typename FromNode, typename FromPage>
[[gnu::always_inline]] inline Status ReadThroughCache(PageCache& cache,
                                                      uint32_t offset,
                                                      int key_len, uint8_t pad,
                                                      FromNode from_node,
                                                      FromPage from_page) {
  bool decoded_leaf = false;
  auto page = cache.Peek(offset, &decoded_leaf);
  if (!page.ok()) return page.status();
  if (decoded_leaf) {
    auto held = cache.Decoded(offset, key_len, pad);
    if (held.ok()) {
      from_node(*held->node);
      return Status::OK();
    }
    page = cache.Peek(offset);
    if (!page.ok()) return page.status();
  }
  return AtPage(from_page(*page), offset);
}

}  // namespace

Status TagTree::ReadNode(uint32_t offset, Node* node) {
  return ReadThroughCache(
      *cache_, offset, key_len_, pad_,
      [node](const Node& held) { *node = held; },
      [&](const uint8_t* page) {
        return DecodeNode(page, key_len_, pad_, cache_->size(), node);
      });
}

Status TagTree::ReadLeafRecnos(uint32_t offset, std::vector<uint32_t>* recnos,
                               uint32_t* left, uint32_t* right) {
  return ReadThroughCache(
      *cache_, offset, key_len_, pad_,
      [&](const Node& held) {
        *recnos = held.recnos;
        *left = held.left;
        *right = held.right;
      },
      [&](const uint8_t* page) {
        return DecodeLeafRecnos(page, cache_->size(), recnos, left, right);
      });
}

Status TagTree::WriteNode(uint32_t offset, const Node& node) {
  auto written = WriteIfFits(node, offset);
  if (!written.ok()) return written.status();
  if (!*written) {
    return Status::Corruption("index node overflow at " +
                              std::to_string(offset));
  }
  return Status::OK();
}

Result<bool> TagTree::WriteIfFits(const Node& node, uint32_t offset) {
  uint8_t page[kPageSize];
  if (!EncodeNode(node, pad_, page)) return false;
  Status s = cache_->Write(offset, page);
  if (!s.ok()) return s;
  return true;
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
  uint32_t seen[kMaxTreeDepth];
  for (size_t depth = 0;; ++depth) {
    if (LoopsOrTooDeep(seen, depth, offset)) return LoopError(offset);
    seen[depth] = offset;
    if (!path) {
      // A search: interior pages are read in place and the leaf comes from
      // the cache's decoded form, so a hot tree is searched without decoding.
      bool decoded_leaf = false;
      auto peeked = cache_->Peek(offset, &decoded_leaf);
      if (!peeked.ok()) return peeked.status();
      const uint8_t* bytes = *peeked;
      if (decoded_leaf || DecodeLE16(bytes + kNodeAttrOffset) & kAttrLeaf) {
        auto node = cache_->Decoded(offset, key_len_, pad_);
        if (!node.ok()) return AtPage(node.status(), offset);
        *leaf = *node->node;
        *leaf_offset = offset;
        return Status::OK();
      }
      auto step = SearchInterior(bytes, offset, key_len_, cache_->size(), key,
                                 recno, prefix);
      if (!step.ok()) return step.status();
      if (step->past_end) *past_end = true;
      offset = step->child;
      continue;
    }
    // An update: every node on the way is decoded for the path.
    auto bytes = cache_->Peek(offset);
    if (!bytes.ok()) return bytes.status();
    Node* target = leaf;
    if (!(DecodeLE16(*bytes + kNodeAttrOffset) & kAttrLeaf)) {
      if (used == path->size()) path->emplace_back();
      target = &(*path)[used].node;
    }
    Status s = DecodeNode(*bytes, key_len_, pad_, cache_->size(), target);
    if (!s.ok()) return AtPage(s, offset);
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
    if (depth >= kMaxTreeDepth)
      return Status::Corruption("index tree too deep");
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
  EncodeLE32(*page + kNodeLeftOffset, left);
  return Status::OK();
}

Status TagTree::SetRightLink(uint32_t offset, uint32_t right) {
  auto page = cache_->Mutable(offset);
  if (!page.ok()) return page.status();
  EncodeLE32(*page + kNodeRightOffset, right);
  return Status::OK();
}

void TagTree::Split(Node* node, Node* right, bool append_pattern) {
  right->Clear();
  right->attr = node->attr & ~kAttrRoot;
  right->key_len = node->key_len;
  right->widths = node->widths;
  const size_t n = node->count();
  size_t at = n / 2;
  if (node->is_leaf()) {
    at = LeafSplitPoint(*node, append_pattern);
  } else if (append_pattern) {
    at = n - 1;
  }
  node->MoveTail(at, right);
}

size_t TagTree::LeafSplitPoint(const Node& leaf, bool append_pattern) const {
  // Entry sizes as stored in the whole node; a right half's first entry is
  // stored without its duplicate count.
  const int L = key_len_;
  const size_t n = leaf.count();
  const size_t bytes = leaf.widths.bytes;
  // prefix_size[i]: entries 0..i-1 as stored; lead_size[i]: entry i as the
  // first of a node.
  std::vector<size_t> prefix_size{0}, lead_size;
  prefix_size.reserve(n + 1);
  lead_size.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* k = leaf.keys.data() + i * L;
    const LeafKeyCounts c = CountsForLeafKey(i ? k - L : nullptr, k, L, pad_);
    lead_size.push_back(bytes + L - c.trail);
    prefix_size.push_back(prefix_size.back() + bytes + c.stored(L));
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
  return best;
}

Status TagTree::Rebalance(std::vector<Step>* path, Node* leaf,
                          uint32_t leaf_offset, bool leaf_full) {
  ++version_;
  Node* cur = leaf;
  uint32_t cur_off = leaf_offset;
  for (size_t level = path->size();; --level) {
    Step* parent = level > 0 ? &(*path)[level - 1] : nullptr;
    auto climb = RebalanceNode(cur, cur_off, parent, leaf_full && cur == leaf);
    if (!climb.ok()) return climb.status();
    if (!*climb) return Status::OK();
    cur = &parent->node;
    cur_off = parent->offset;
  }
}

Result<bool> TagTree::RebalanceNode(Node* node, uint32_t offset, Step* parent,
                                    bool known_full) {
  if (parent && node->count() == 0) {
    Status s = DropEmptyNode(*node, offset);
    if (!s.ok()) return s;
    parent->node.EraseEntry(parent->index);
    return true;
  }
  if (!parent && node->count() == 0 && !node->is_leaf()) {
    // The root lost its last child: the tree is one empty leaf again.
    node->Clear();
    node->attr = kAttrRoot | kAttrLeaf;
    node->widths = LeafWidthsFor(key_len_, 1);
  }
  if (!known_full) {
    auto written = WriteIfFits(*node, offset);
    if (!written.ok()) return written.status();
    if (*written) return parent && SetParentEntry(parent, *node);
  }
  if (parent && !node->is_leaf() && node->count() / 2 < 2) {
    auto shifted = ShiftToSibling(node, offset, parent);
    if (!shifted.ok() || *shifted) return shifted;
  }
  Status s = parent ? SplitNode(node, offset, parent) : SplitRoot(*node);
  if (!s.ok()) return s;
  return parent != nullptr;
}

Result<bool> TagTree::ShiftToSibling(Node* node, uint32_t offset,
                                     Step* parent) {
  // A node of one entry adds a level without widening the tree, and inserts
  // in key order leave one behind on every level at each split: unchecked,
  // the tree grows about as deep as it is wide.
  Node& p = parent->node;
  const size_t i = parent->index;
  const size_t capacity = size_t(InteriorCapacity(key_len_));
  Node& sibling = sibling_scratch_;
  for (const bool to_left : {true, false}) {
    if (to_left ? i == 0 : i + 1 >= p.count()) continue;
    const size_t j = to_left ? i - 1 : i + 1;
    Status s = ReadNode(p.children[j], &sibling);
    if (!s.ok()) return s;
    if (sibling.is_leaf() || sibling.count() >= capacity) continue;
    const size_t from = to_left ? 0 : node->count() - 1;
    sibling.InsertEntry(to_left ? sibling.count() : 0, node->key(from),
                        node->recnos[from], node->children[from]);
    node->EraseEntry(from);
    s = WriteNode(p.children[j], sibling);
    if (s.ok()) s = WriteNode(offset, *node);
    if (!s.ok()) return s;
    SetEntryToLast(&p, j, sibling);
    SetEntryToLast(&p, i, *node);
    return true;
  }
  return false;
}

Status TagTree::DropEmptyNode(const Node& node, uint32_t offset) {
  if (node.left != kNoPage) {
    Status s = SetRightLink(node.left, node.right);
    if (!s.ok()) return s;
  }
  if (node.right != kNoPage) {
    Status s = SetLeftLink(node.right, node.left);
    if (!s.ok()) return s;
  }
  return free_list_->Free(offset);
}

bool TagTree::SetParentEntry(Step* parent, const Node& child) {
  return SetEntryToLast(&parent->node, parent->index, child);
}

bool TagTree::SetEntryToLast(Node* parent, size_t i, const Node& child) {
  std::string_view last = child.key(child.count() - 1);
  const uint32_t last_rec = child.recnos.back();
  Node& p = *parent;
  if (CompareEntry(p.key(i), p.recnos[i], last, last_rec) == 0) return false;
  std::memcpy(p.keys.data() + i * key_len_, last.data(), key_len_);
  p.recnos[i] = last_rec;
  return true;
}

Status TagTree::SplitRoot(const Node& root) {
  Node left = root;
  left.attr = root.attr & ~kAttrRoot;
  Node right;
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
  Node above;
  above.attr = kAttrRoot;
  above.key_len = key_len_;
  above.InsertEntry(0, left.key(left.count() - 1), left.recnos.back(), *a);
  above.InsertEntry(1, right.key(right.count() - 1), right.recnos.back(), *b);
  return WriteNode(root_, above);
}

Status TagTree::SplitNode(Node* node, uint32_t offset, Step* parent) {
  Node right;
  Split(node, &right, /*append_pattern=*/node->right == kNoPage);
  auto r = free_list_->Allocate();
  if (!r.ok()) return r.status();
  right.left = offset;
  right.right = node->right;
  if (node->right != kNoPage) {
    Status s = SetLeftLink(node->right, *r);
    if (!s.ok()) return s;
  }
  node->right = *r;
  Status s = WriteNode(offset, *node);
  if (s.ok()) s = WriteNode(*r, right);
  if (!s.ok()) return s;
  SetParentEntry(parent, *node);
  parent->node.InsertEntry(parent->index + 1, right.key(right.count() - 1),
                           right.recnos.back(), *r);
  return Status::OK();
}

Status TagTree::Insert(std::string_view key, uint32_t recno) {
  if (key.size() != size_t(key_len_))
    return Status::InvalidArgument("key length differs from the tag's");
  if (!buffered_) return InsertNow(key, recno);
  const bool full = pending_.Add(key, recno);
  ++version_;
  return full ? ApplyPending() : Status::OK();
}

Status TagTree::ApplyPending() {
  // A damaged part of the tree costs the entries that go there, not every
  // later use of the tag.
  LeafHint hint;
  return pending_.Drain([&](std::string_view key, uint32_t recno) {
    Status s = InsertNow(key, recno, &hint);
    if (!s.ok()) hint.valid = false;
    return s;
  });
}

Status TagTree::InsertNow(std::string_view key, uint32_t recno,
                          LeafHint* hint) {
  auto fast = fast_insert_.Insert(key, recno, pad_, hint);
  if (!fast.ok()) return fast.status();
  if (*fast == FastInsertOutcome::kInserted ||
      *fast == FastInsertOutcome::kPresent) {
    return Status::OK();
  }
  // The general path may split nodes and so move the keys of any leaf.
  if (hint) hint->valid = false;
  return InsertGeneral(key, recno, *fast == FastInsertOutcome::kLeafFull);
}

Status TagTree::InsertGeneral(std::string_view key, uint32_t recno,
                              bool leaf_full) {
  std::vector<Step>& path = path_scratch_;
  Node& leaf = leaf_scratch_;
  uint32_t leaf_off;
  bool past_end;
  Status s = DescendNow(key, recno, false, &path, &leaf, &leaf_off, &past_end);
  if (!s.ok()) return s;
  size_t pos = LowerBound(leaf, key, recno, false);
  if (EntryIs(leaf, pos, key, recno)) return Status::OK();
  leaf.InsertEntry(pos, key, recno, 0);
  const LeafWidths had = leaf.widths;
  WidenFor(&leaf, key_len_, recno);
  return Rebalance(&path, &leaf, leaf_off, leaf_full && leaf.widths == had);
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
  if (!EntryIs(leaf, pos, key, recno))
    return Status::NotFound("index entry not found");
  leaf.EraseEntry(pos);
  return Rebalance(&path, &leaf, leaf_off);
}

Status TagTree::CollectPages(std::vector<uint32_t>* pages) {
  return CollectTreePages(*this, pages);
}

}  // namespace pamiro::cdx
