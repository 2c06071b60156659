// Cursor navigation: descents for First/Last/Seek, sibling hops for Next/Prev.
#include "engine/cdx/tag_cursor_impl.h"

#include "engine/cdx/node_search.h"

namespace pamiro::cdx {

// Records the tree version that the leaf copy now matches, so that Refresh can skip a new search
// until the tree changes. It is read after the move because a descent may itself apply pending
// inserts and raise the version. A failed move leaves the cursor invalid.
Status TagCursorImpl::Settle(Status s) {
  version_ = tree_->version();
  if (!s.ok()) valid_ = false;
  return s;
}

Status TagCursorImpl::First() {
  valid_ = false;
  Status s = tree_->EdgeLeaf(false, &leaf_, &leaf_off_);
  if (!s.ok()) return Settle(s);
  pos_ = 0;
  valid_ = leaf_.count() > 0;
  // The edge leaf may be empty while its neighbours hold entries, so Hop walks on to the nearest
  // one that does.
  if (!valid_ && leaf_.right != kNoPage) s = Hop(true);
  return Settle(s);
}

Status TagCursorImpl::Last() {
  valid_ = false;
  Status s = tree_->EdgeLeaf(true, &leaf_, &leaf_off_);
  if (!s.ok()) return Settle(s);
  valid_ = leaf_.count() > 0;
  pos_ = valid_ ? leaf_.count() - 1 : 0;
  if (!valid_ && leaf_.left != kNoPage) s = Hop(false);
  return Settle(s);
}

// Does not record the tree's version itself: the public moves pass the result on to Settle.
Status TagCursorImpl::Find(std::string_view key, uint32_t recno, bool prefix) {
  valid_ = false;
  bool past_end = false;
  Status s = tree_->Descend(key, recno, prefix, nullptr, &leaf_, &leaf_off_,
                            &past_end);
  if (!s.ok()) return s;
  // First entry >= target in this leaf; the next leaf when this one has none.
  pos_ = LowerBound(leaf_, key, recno, prefix);
  if (pos_ < leaf_.count()) {
    valid_ = true;
    return Status::OK();
  }
  if (past_end || leaf_.count() == 0) {
    // Every entry is smaller, or an empty leaf: continue along the chain.
    if (leaf_.count() == 0 && leaf_.right != kNoPage) return Hop(true);
    return Status::OK();
  }
  // Standing on this leaf's last entry gives Hop the entry that the next leaf must exceed. Without
  // a right sibling, Hop leaves the cursor invalid, which means no entry is >= target.
  pos_ = leaf_.count() - 1;
  valid_ = true;
  return Hop(true);
}

Status TagCursorImpl::Seek(std::string_view key) {
  if (key.size() > size_t(tree_->key_len()))
    key = key.substr(0, tree_->key_len());
  return Settle(Find(key, 0, true));
}

Status TagCursorImpl::SeekExact(std::string_view key, uint32_t recno) {
  Status s = Find(key, recno, false);
  // Find stops on the successor when the entry is absent, so what it found is compared with what
  // was asked for.
  if (s.ok() &&
      !(valid_ && CompareEntry(this->key(), this->recno(), key, recno) == 0)) {
    s = Status::Corruption("index entry missing from its tag");
  }
  return Settle(s);
}

// Appends from the current entry onwards without moving this cursor. `max` bounds the whole of
// *out, including what it held before the call.
Status TagCursorImpl::GatherRecnos(bool forward, size_t max,
                                   std::vector<uint32_t>* out) {
  if (!valid_ || out->size() >= max) return Status::OK();
  // The gathered inserts go in first, as any descent puts them in.
  Status s = tree_->ApplyPending();
  if (!s.ok()) return s;
  if (version_ != tree_->version()) {
    // This cursor's leaf is out of date and must not move: a cursor of its
    // own finds the entry again and walks on.
    TagCursorImpl ahead(tree_);
    s = ahead.SeekExact(key(), recno());
    while (s.ok() && ahead.valid() && out->size() < max) {
      out->push_back(ahead.recno());
      s = forward ? ahead.Next() : ahead.Prev();
    }
    return s;
  }
  auto take = [&](const std::vector<uint32_t>& recnos, size_t from) {
    if (forward) {
      for (size_t i = from; i < recnos.size() && out->size() < max; ++i)
        out->push_back(recnos[i]);
    } else {
      // Starts at from + 1 because the test decrements first: from = 2 visits 2, 1, 0 and then
      // stops, although the index is unsigned.
      for (size_t i = from + 1; i-- > 0 && out->size() < max;)
        out->push_back(recnos[i]);
    }
  };
  take(leaf_.recnos, pos_);
  uint32_t from = leaf_off_;
  uint32_t next = forward ? leaf_.right : leaf_.left;
  const uint64_t max_hops = tree_->page_count();
  for (uint64_t hops = 0; next != kNoPage && out->size() < max; ++hops) {
    if (hops > max_hops) return Status::Corruption("index leaf chain loops");
    uint32_t left = kNoPage, right = kNoPage;
    s = tree_->ReadLeafRecnos(next, &page_recnos_, &left, &right);
    if (!s.ok()) return s;
    if ((forward ? left : right) != from) {
      return Status::Corruption("leaf sibling links disagree at " +
                                std::to_string(next));
    }
    // An empty leaf is passed over; size() - 1 would wrap around on it.
    if (!page_recnos_.empty())
      take(page_recnos_, forward ? 0 : page_recnos_.size() - 1);
    from = next;
    next = forward ? right : left;
  }
  return Status::OK();
}

Status TagCursorImpl::Hop(bool forward) {
  // The entry we leave; the next leaf must lie strictly beyond it.
  std::string last_key(leaf_.count() ? leaf_.key(pos_) : std::string_view());
  uint32_t last_rec = leaf_.count() ? leaf_.recnos[pos_] : 0;
  // An empty starting leaf offers no entry to compare with, so the order check is left out for
  // this hop.
  bool have_last = leaf_.count() > 0;
  const uint64_t max_hops = tree_->page_count();
  for (uint64_t hops = 0;; ++hops) {
    uint32_t next = forward ? leaf_.right : leaf_.left;
    valid_ = false;
    if (next == kNoPage) return Status::OK();
    // Empty leaves give the order check nothing to compare, so a ring of them is ended by this
    // count.
    if (hops > max_hops) return Status::Corruption("index leaf chain loops");
    uint32_t from = leaf_off_;
    Status s = tree_->ReadNode(next, &leaf_);
    if (!s.ok()) return s;
    leaf_off_ = next;
    if (!leaf_.is_leaf()) {
      return Status::Corruption("leaf chain reaches a non-leaf page at " +
                                std::to_string(next));
    }
    if ((forward ? leaf_.left : leaf_.right) != from) {
      return Status::Corruption("leaf sibling links disagree at " +
                                std::to_string(next));
    }
    if (leaf_.count() == 0) continue;
    pos_ = forward ? 0 : leaf_.count() - 1;
    if (have_last) {
      int c =
          CompareEntry(leaf_.key(pos_), leaf_.recnos[pos_], last_key, last_rec);
      // Equality is refused too: going forward from (A, 7), a leaf that starts with (A, 7) is an
      // error, while (A, 8) passes.
      if (forward ? c <= 0 : c >= 0) {
        return Status::Corruption("leaf chain out of order at " +
                                  std::to_string(next));
      }
    }
    valid_ = true;
    return Status::OK();
  }
}

Status TagCursorImpl::Refresh(bool* moved) {
  *moved = false;
  if (version_ == tree_->version() || !valid_) return Status::OK();
  // A copy, because key() views leaf_, which Find overwrites.
  std::string key(this->key());
  uint32_t rec = recno();
  Status s = Find(key, rec, false);
  if (!s.ok()) return s;
  *moved = !valid_ || CompareEntry(this->key(), this->recno(), key, rec) != 0;
  return s;
}

Status TagCursorImpl::Next() {
  if (!valid_) return Status::OK();
  bool moved;
  Status s = Refresh(&moved);
  // If the entry is gone, Refresh already stands on its successor, or past the end, and that is
  // the result of Next; another step would skip an entry.
  if (!s.ok() || moved) return Settle(s);
  if (pos_ + 1 < leaf_.count()) {
    ++pos_;
    return Settle(Status::OK());
  }
  return Settle(Hop(true));
}

Status TagCursorImpl::Prev() {
  if (!valid_) return Status::OK();
  bool moved;
  Status s = Refresh(&moved);
  if (!s.ok()) return Settle(s);
  // The entry is gone and nothing follows it, so its predecessor is the tag's last entry.
  if (moved && !valid_) return Settle(Last());
  // This also serves a moved cursor: if B vanished from A, B, C, Refresh stands on C and one step
  // back gives A.
  if (pos_ > 0) {
    --pos_;
    return Settle(Status::OK());
  }
  return Settle(Hop(false));
}

}  // namespace pamiro::cdx
