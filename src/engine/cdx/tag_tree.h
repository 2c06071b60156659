// The B+tree of one tag: descent, insertion with node splits, deletion, and a
// cursor over the leaf chain. The root stays at the offset the tag header names
// for the tree's whole life: when the root splits, its halves move to new pages
// and the root page becomes the interior node above them.
//
// A tree may gather its inserts (set_buffered): they wait in memory, up to
// kPendingBytes, and go into the tree in key order, which visits each part
// of the tree once per batch rather than once per key. Every way in that
// reads or changes the tree (Descend, EdgeLeaf, Delete) puts them in first,
// so no reader can tell; ApplyPending() does it on demand.
//
// An insert goes the quick way (LeafFastInsert) when it changes only its leaf,
// and down the general path here when a node must split or widen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "engine/cdx/free_list.h"
#include "engine/cdx/index_file.h"
#include "engine/cdx/leaf_fast_insert.h"
#include "engine/cdx/node.h"
#include "engine/cdx/page_cache.h"
#include "engine/cdx/pending_inserts.h"

namespace pamiro::cdx {

class TagTree {
 public:
  TagTree(PageCache* cache, FreeList* free_list, uint32_t root, int key_len,
          uint8_t pad)
      : cache_(cache),
        free_list_(free_list),
        root_(root),
        key_len_(key_len),
        pad_(pad),
        fast_insert_(cache, root, key_len, &version_),
        pending_(key_len) {}

  uint32_t root() const { return root_; }
  int key_len() const { return key_len_; }
  uint8_t pad() const { return pad_; }
  uint64_t page_count() const { return cache_->size() / kPageSize; }
  // REQUIRES: no gathered inserts (ApplyPending() first).
  void set_pad(uint8_t pad) { pad_ = pad; }
  // Grows on every change, so cursors know to re-find their position.
  uint64_t version() const { return version_; }

  // Adds (key, recno); an entry already present is left as it is. When the
  // tree gathers its inserts, an error may instead come from the call that
  // puts them in.
  // REQUIRES: key.size() == key_len()
  Status Insert(std::string_view key, uint32_t recno);
  void set_buffered(bool on) { buffered_ = on; }
  // Puts the gathered inserts into the tree. Each is tried; those that fail
  // are dropped and the first failure is returned.
  Status ApplyPending();
  // Forgets the gathered inserts (for a tag being dropped).
  void DiscardPending() { pending_.Clear(); }
  static constexpr size_t kPendingBytes = PendingInserts::kMaxBytes;
  // Removes (key, recno). NotFound when the tag lacks it.
  Status Delete(std::string_view key, uint32_t recno);

  Status ReadNode(uint32_t offset, Node* node);
  // The record numbers of the leaf at `offset`, in order, and its sibling
  // links, without its keys (DecodeLeafRecnos). Corruption for a page that
  // is not a leaf.
  Status ReadLeafRecnos(uint32_t offset, std::vector<uint32_t>* recnos,
                        uint32_t* left, uint32_t* right);
  Status WriteNode(uint32_t offset, const Node& node);

  // Descends to the leaf that holds the first entry >= the target. The target
  // is (key, recno) when `prefix` is false, else the first entry whose leading
  // key.size() bytes are >= key. `past_end` tells that every entry is smaller
  // (the leaf is then the last one). The path holds each interior node passed
  // and the entry index taken.
  struct Step {
    uint32_t offset;
    Node node;
    size_t index;
  };
  Status Descend(std::string_view key, uint32_t recno, bool prefix,
                 std::vector<Step>* path, Node* leaf, uint32_t* leaf_offset,
                 bool* past_end);
  // The leftmost or rightmost leaf.
  Status EdgeLeaf(bool rightmost, Node* leaf, uint32_t* leaf_offset);

  // Every page of the tree as it stands, gathered inserts aside (for dropping
  // a tag). Corruption on a cycle.
  Status CollectPages(std::vector<uint32_t>* pages);

  std::unique_ptr<TagCursor> NewCursor();

 private:
  // `hint` (may be null) is kept across the inserts of one ascending run.
  Status InsertNow(std::string_view key, uint32_t recno,
                   LeafHint* hint = nullptr);
  // The insert that may split nodes or widen the leaf's entries. `leaf_full`:
  // the quick insert found the leaf to have no room for the entry.
  Status InsertGeneral(std::string_view key, uint32_t recno, bool leaf_full);
  Status DescendNow(std::string_view key, uint32_t recno, bool prefix,
                    std::vector<Step>* path, Node* leaf, uint32_t* leaf_offset,
                    bool* past_end);
  // Writes the nodes of `path` and the changed `leaf` back, from the leaf
  // up, splitting what overflows and dropping what is empty. `leaf_full`:
  // the leaf is known not to fit its page, so it is split at once without
  // trying to encode it first.
  Status Rebalance(std::vector<Step>* path, Node* leaf, uint32_t leaf_offset,
                   bool leaf_full = false);
  // One node of Rebalance(): true when its parent changed and must be
  // written in turn. `parent` is null for the root.
  Result<bool> RebalanceNode(Node* node, uint32_t offset, Step* parent,
                             bool known_full);
  // An interior node one entry over its page whose split would leave a half
  // of one entry (pages of two entries) gives an end entry to a sibling under
  // the same parent that has room instead. True when one took it; the parent
  // then names both nodes by their new last entries.
  Result<bool> ShiftToSibling(Node* node, uint32_t offset, Step* parent);
  // Unlinks the empty node at `offset` from its siblings and frees its page.
  Status DropEmptyNode(const Node& node, uint32_t offset);
  // Writes `node` to its page when it fits. False when it does not.
  Result<bool> WriteIfFits(const Node& node, uint32_t offset);
  // Sets the parent's entry for `child` to the child's last entry. False when
  // it held that entry already.
  bool SetParentEntry(Step* parent, const Node& child);
  // The same for entry i of `parent`.
  bool SetEntryToLast(Node* parent, size_t i, const Node& child);
  // Splits the overflowing root: both halves go to new pages, and the root
  // page becomes the interior node above them.
  Status SplitRoot(const Node& root);
  // Splits the overflowing `node` at `offset`: the right half goes to a new
  // page linked after it, and `parent` gains an entry for it.
  Status SplitNode(Node* node, uint32_t offset, Step* parent);
  void Split(Node* node, Node* right, bool append_pattern);
  // Where a leaf is split: the sizes of both halves as stored decide.
  size_t LeafSplitPoint(const Node& leaf, bool append_pattern) const;
  Status SetLeftLink(uint32_t offset, uint32_t left);
  Status SetRightLink(uint32_t offset, uint32_t right);

  PageCache* cache_;
  FreeList* free_list_;
  uint32_t root_;
  int key_len_;
  uint8_t pad_;
  uint64_t version_ = 0;
  bool buffered_ = false;
  // Reused by every insert that takes the general path.
  std::vector<Step> path_scratch_;
  Node leaf_scratch_;
  Node sibling_scratch_;
  LeafFastInsert fast_insert_;
  PendingInserts pending_;
};

}  // namespace pamiro::cdx
