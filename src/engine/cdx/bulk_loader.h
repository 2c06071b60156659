// Writes a tag's tree from entries that arrive in ascending order, the way
// INDEX ON lays it out: leaves are filled as full as they go; when a key no
// longer fits, the next leaf's page is allocated first and then the finished
// leaf's last key goes to the level above, which allocates its own node on
// first use or when its node is full. Pages are thus taken in the order nodes
// are started, interior nodes interleaved with leaves, and each level's nodes
// are linked in creation order.
#pragma once

#include <cstdint>
#include <vector>

#include "common/status.h"
#include "engine/cdx/node.h"
#include "engine/cdx/page_sink.h"

namespace pamiro::cdx {

class BulkLoader {
 public:
  // `max_recno` decides the leaf entry widths of the whole tag.
  BulkLoader(PageSink* pages, int key_len, uint8_t pad, uint32_t max_recno);

  // Allocates the first leaf.
  Status Start();
  // REQUIRES: entries in strictly ascending (key, recno) order; recno <=
  // max_recno.
  Status Add(const uint8_t* key, uint32_t recno);
  // Writes the remaining nodes and returns the root's offset.
  Result<uint32_t> Finish();

 private:
  struct Level {
    uint32_t offset;
    uint32_t left;
    Node node;
  };
  void StartLeaf(uint32_t offset, uint32_t left);
  Status WriteLeaf(uint32_t right, bool root);
  Status AddToLevel(size_t level, const uint8_t* key, uint32_t recno,
                    uint32_t child);

  PageSink* pages_;
  const int key_len_;
  const uint8_t pad_;
  const LeafWidths widths_;
  const int interior_capacity_;

  uint8_t leaf_[kPageSize];
  uint32_t leaf_off_ = kNoPage;
  uint32_t leaf_left_ = kNoPage;
  size_t leaf_count_ = 0;
  size_t key_end_ = kPageSize;
  std::vector<uint8_t> prev_key_;
  uint32_t prev_rec_ = 0;
  std::vector<Level> levels_;  // levels_[0] is the level just above the leaves
};

}  // namespace pamiro::cdx
