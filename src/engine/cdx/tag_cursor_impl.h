// The cursor over one tag's leaf chain. It keeps a decoded copy of its leaf and
// moves along the sibling links, checking on every hop that the next leaf
// continues the (key, record) order, so a looping or misordered chain gives a
// Corruption status instead of an endless walk.
#pragma once

#include <string>
#include <vector>

#include "engine/cdx/index_file.h"
#include "engine/cdx/tag_tree.h"

namespace pamiro::cdx {

class TagCursorImpl : public TagCursor {
 public:
  explicit TagCursorImpl(TagTree* tree) : tree_(tree) {}

  bool valid() const override { return valid_; }
  std::string_view key() const override { return leaf_.key(pos_); }
  uint32_t recno() const override { return leaf_.recnos[pos_]; }
  Status First() override;
  Status Last() override;
  Status Next() override;
  Status Prev() override;
  Status Seek(std::string_view key) override;
  Status SeekExact(std::string_view key, uint32_t recno) override;
  Status GatherRecnos(bool forward, size_t max,
                      std::vector<uint32_t>* out) override;

 private:
  // Positions on the first entry >= target within the descended leaf chain.
  Status Find(std::string_view key, uint32_t recno, bool prefix);
  // Moves to the neighbouring non-empty leaf; valid_ becomes false at the end.
  Status Hop(bool forward);
  // After a change of the tree, re-finds the current entry. *moved tells that
  // the entry is gone and the cursor now stands on its successor.
  Status Refresh(bool* moved);
  Status Settle(Status s);

  TagTree* tree_;
  Node leaf_;
  uint32_t leaf_off_ = kNoPage;
  size_t pos_ = 0;
  bool valid_ = false;
  uint64_t version_ = 0;
  std::vector<uint32_t> page_recnos_;  // GatherRecnos' leaf at hand
};

}  // namespace pamiro::cdx
