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
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "engine/cdx/free_list.h"
#include "engine/cdx/index_file.h"
#include "engine/cdx/node.h"
#include "engine/cdx/page_cache.h"

namespace pamiro::cdx {

class TagTree {
 public:
  TagTree(PageCache* cache, FreeList* free_list, uint32_t root, int key_len,
          uint8_t pad)
      : cache_(cache),
        free_list_(free_list),
        root_(root),
        key_len_(key_len),
        pad_(pad) {}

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
  void DiscardPending() { pending_.clear(); }
  static constexpr size_t kPendingBytes = 1 << 20;
  // Removes (key, recno). NotFound when the tag lacks it.
  Status Delete(std::string_view key, uint32_t recno);

  Status ReadNode(uint32_t offset, Node* node);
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
  static constexpr size_t kMaxDepth = 32;
  // The leaf the last of a run of ascending inserts went to, and the path to
  // it. The next key of the run belongs there too when it is not above the
  // parent's entry for that leaf (its last key), since it is not below the
  // key before it.
  struct LeafHint {
    bool valid = false;
    size_t depth = 0;
    uint32_t leaf = 0;
    uint32_t offsets[kMaxDepth];
    uint32_t indices[kMaxDepth];
  };
  // `hint` (may be null) is kept across the inserts of one ascending run.
  Status InsertNow(std::string_view key, uint32_t recno,
                   LeafHint* hint = nullptr);
  // Whether (key, recno) belongs in the hint's leaf.
  bool WithinHint(const LeafHint& hint, std::string_view key, uint32_t recno);
  Status DescendNow(std::string_view key, uint32_t recno, bool prefix,
                    std::vector<Step>* path, Node* leaf, uint32_t* leaf_offset,
                    bool* past_end);
  // Descends to the leaf for (key, recno) searching interior pages in place;
  // offsets[d] and indices[d] record the interior node passed at depth d and
  // the entry taken. Returns the depth (the number of interior nodes).
  // *decoded_leaf tells whether the cache holds the leaf decoded.
  Result<size_t> FindLeaf(std::string_view key, uint32_t recno,
                          uint32_t* offsets, uint32_t* indices,
                          uint32_t* leaf_offset, bool* decoded_leaf);
  // The child an interior page (its bytes at `page`) leads to for the target
  // of Descend(); sets *past_end when every entry is smaller.
  Result<uint32_t> InteriorChild(const uint8_t* page, uint32_t offset,
                                 std::string_view key, uint32_t recno,
                                 bool prefix, bool* past_end);
  // An insert that changes only the leaf (and, for a new last entry, the keys
  // above it): in its decoded form when the page cache holds one, else in its
  // page bytes. *done is false when the insert needs the general path: a
  // split, wider entries or an empty leaf.
  // *full tells that the leaf was found to have no room for the entry.
  Status FastInsert(std::string_view key, uint32_t recno, LeafHint* hint,
                    bool* done, bool* full);
  // The keys above a leaf that name it, set to its new last entry.
  Status RaiseLastKey(std::string_view key, uint32_t recno, size_t depth,
                      const uint32_t* offsets, const uint32_t* indices);
  // `leaf_full`: the leaf is known not to fit its page, so it is split at
  // once without trying to encode it first.
  Status Rebalance(std::vector<Step>* path, Node* leaf, uint32_t leaf_offset,
                   bool leaf_full = false);
  void Split(Node* node, Node* right, bool append_pattern);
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
  // Gathered inserts: the key, then the record number big-endian, so that
  // byte order is entry order.
  std::string pending_;
};

}  // namespace pamiro::cdx
