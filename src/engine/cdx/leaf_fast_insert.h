// The quick way of an insert into a tag's tree: the entry goes into its leaf
// where the leaf lies (its page bytes, or the decoded leaf the page cache
// keeps), and only the keys above the leaf that name its last entry change.
// An insert that needs a split, wider entries or an empty leaf is left to the
// tree's general path (TagTree).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/status.h"
#include "engine/cdx/interior_page.h"
#include "engine/cdx/page_cache.h"

namespace pamiro::cdx {

// The leaf the last of a run of ascending inserts went to, and the path to
// it. The next key of the run belongs there too when it is not above the
// parent's entry for that leaf (its last key), since it is not below the key
// before it.
struct LeafHint {
  bool valid = false;
  size_t depth = 0;  // interior nodes above the leaf
  uint32_t leaf = 0;
  uint32_t offsets[kMaxTreeDepth];  // the interior node at each depth
  uint32_t indices[kMaxTreeDepth];  // and the entry taken there
};

enum class FastInsertOutcome {
  kInserted,
  kPresent,  // the entry was there already
  // The leaf was found to have no room for the entry: it must be split.
  kLeafFull,
  // Another reason for the general path: wider entries, an empty leaf, or a
  // decoded leaf whose entries would not fit the page.
  kGeneralPath,
};

class LeafFastInsert {
 public:
  // `version` is the tree's change counter, raised on every change made here.
  LeafFastInsert(PageCache* cache, uint32_t root, int key_len,
                 uint64_t* version)
      : cache_(cache), root_(root), key_len_(key_len), version_(version) {}

  // Inserts (key, recno) into its leaf when that changes only the leaf and,
  // for a new last entry, the keys above it. `hint` (may be null) is kept
  // across the inserts of one ascending run; the caller clears it after
  // changing the tree any other way.
  // REQUIRES: key.size() == key_len
  Result<FastInsertOutcome> Insert(std::string_view key, uint32_t recno,
                                   uint8_t pad, LeafHint* hint);

 private:
  // Fills path with the leaf for (key, recno), from the hint when the entry
  // belongs there; *decoded_leaf tells whether the cache holds it decoded.
  Status Locate(std::string_view key, uint32_t recno, bool keep_hint,
                LeafHint* path, bool* decoded_leaf);
  // Whether (key, recno) belongs in the hint's leaf.
  bool WithinHint(const LeafHint& hint, std::string_view key, uint32_t recno);
  // Descends to the leaf for (key, recno) searching interior pages in place;
  // offsets[d] and indices[d] record the interior node passed at depth d and
  // the entry taken. Returns the depth (the number of interior nodes).
  Result<size_t> FindLeaf(std::string_view key, uint32_t recno,
                          uint32_t* offsets, uint32_t* indices,
                          uint32_t* leaf_offset, bool* decoded_leaf);
  // The insert into the leaf's page bytes, for a leaf not held decoded.
  Result<FastInsertOutcome> InsertIntoPage(std::string_view key, uint32_t recno,
                                           uint8_t pad, const LeafHint& path);
  // The insert into the decoded leaf the cache holds.
  Result<FastInsertOutcome> InsertIntoDecoded(std::string_view key,
                                              uint32_t recno, uint8_t pad,
                                              const LeafHint& path);
  // The keys above a leaf that name it, set to its new last entry.
  Status RaiseLastKey(std::string_view key, uint32_t recno,
                      const LeafHint& path);

  PageCache* cache_;
  uint32_t root_;
  int key_len_;
  uint64_t* version_;
};

}  // namespace pamiro::cdx
