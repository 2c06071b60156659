// The quick insert. A leaf the cache holds decoded takes the entry in its
// decoded form, with its encoded size worked out from the neighbouring keys;
// any other leaf takes it in its page bytes (InsertIntoLeafPage), so a run of
// inserts at random places does not decode a leaf for each of them.
#include "engine/cdx/leaf_fast_insert.h"

#include <algorithm>
#include <cstring>

#include "common/coding.h"
#include "engine/cdx/node.h"
#include "engine/cdx/node_search.h"
#include "engine/cdx/page_error.h"

namespace pamiro::cdx {
namespace {

// Whether an entry for `recno` fits the leaf's entry widths as they are
// (the general path widens them otherwise).
bool FitsWidths(const LeafWidths& w, int key_len, uint32_t recno) {
  return w.dup_bits == LeafWidthsFor(key_len, 1).dup_bits &&
         w.rec_bits + w.dup_bits + w.trl_bits == 8 * w.bytes &&
         recno <= w.rec_mask();
}

}  // namespace

Result<FastInsertOutcome> LeafFastInsert::Insert(std::string_view key,
                                                 uint32_t recno, uint8_t pad,
                                                 LeafHint* hint) {
  LeafHint local;
  LeafHint& path = hint ? *hint : local;
  bool decoded_leaf = false;
  Status s = Locate(key, recno, hint != nullptr, &path, &decoded_leaf);
  if (!s.ok()) return s;
  return decoded_leaf ? InsertIntoDecoded(key, recno, pad, path)
                      : InsertIntoPage(key, recno, pad, path);
}

Status LeafFastInsert::Locate(std::string_view key, uint32_t recno,
                              bool keep_hint, LeafHint* path,
                              bool* decoded_leaf) {
  if (WithinHint(*path, key, recno)) {
    return cache_->Peek(path->leaf, decoded_leaf).status();
  }
  path->valid = false;
  uint32_t leaf_offset;
  auto depth = FindLeaf(key, recno, path->offsets, path->indices, &leaf_offset,
                        decoded_leaf);
  if (!depth.ok()) return depth.status();
  path->valid = keep_hint;
  path->depth = *depth;
  path->leaf = leaf_offset;
  return Status::OK();
}

bool LeafFastInsert::WithinHint(const LeafHint& hint, std::string_view key,
                                uint32_t recno) {
  if (!hint.valid) return false;
  if (hint.depth == 0) return true;  // the root is the only leaf
  auto page = cache_->Peek(hint.offsets[hint.depth - 1]);
  if (!page.ok()) return false;
  const uint8_t* e =
      *page + InteriorEntryOffset(hint.indices[hint.depth - 1], key_len_);
  std::string_view last(reinterpret_cast<const char*>(e), key_len_);
  return CompareEntry(key, recno, last, DecodeBE32(e + key_len_)) <= 0;
}

Result<size_t> LeafFastInsert::FindLeaf(std::string_view key, uint32_t recno,
                                        uint32_t* offsets, uint32_t* indices,
                                        uint32_t* leaf_offset,
                                        bool* decoded_leaf) {
  uint32_t offset = root_;
  for (size_t depth = 0;; ++depth) {
    if (depth >= kMaxTreeDepth ||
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
    if (*decoded_leaf || DecodeLE16(page + kNodeAttrOffset) & kAttrLeaf) {
      *leaf_offset = offset;
      return depth;
    }
    auto step = SearchInterior(page, offset, key_len_, cache_->size(), key,
                               recno, /*prefix=*/false);
    if (!step.ok()) return step.status();
    offsets[depth] = offset;
    indices[depth] = step->index;
    offset = step->child;
  }
}

Result<FastInsertOutcome> LeafFastInsert::InsertIntoPage(std::string_view key,
                                                         uint32_t recno,
                                                         uint8_t pad,
                                                         const LeafHint& path) {
  // The insert works on a copy, so a page it leaves alone (the entry is
  // there, or the general path must do it) is not marked changed.
  uint8_t copy[kPageSize];
  auto page = cache_->Peek(path.leaf);
  if (!page.ok()) return page.status();
  std::memcpy(copy, *page, kPageSize);
  const LeafInsertResult r =
      InsertIntoLeafPage(copy, key_len_, pad, cache_->size(), key, recno);
  switch (r.outcome) {
    case LeafInsert::kNotHere:
      return FastInsertOutcome::kGeneralPath;
    case LeafInsert::kFull:
      return FastInsertOutcome::kLeafFull;
    case LeafInsert::kPresent:
      return FastInsertOutcome::kPresent;
    case LeafInsert::kInserted:
      break;
  }
  auto mutable_page = cache_->Mutable(path.leaf);
  if (!mutable_page.ok()) return mutable_page.status();
  std::memcpy(*mutable_page, copy, kPageSize);
  ++*version_;
  if (r.pos + 1 == r.count) {
    Status s = RaiseLastKey(key, recno, path);
    if (!s.ok()) return s;
  }
  return FastInsertOutcome::kInserted;
}

Result<FastInsertOutcome> LeafFastInsert::InsertIntoDecoded(
    std::string_view key, uint32_t recno, uint8_t pad, const LeafHint& path) {
  auto decoded = cache_->Decoded(path.leaf, key_len_, pad);
  if (!decoded.ok()) return AtPage(decoded.status(), path.leaf);
  Node& leaf = *decoded->node;
  const size_t n = leaf.count();
  if (n == 0) return FastInsertOutcome::kGeneralPath;
  const size_t pos = LowerBound(leaf, key, recno, false);
  if (EntryIs(leaf, pos, key, recno)) return FastInsertOutcome::kPresent;
  if (!FitsWidths(leaf.widths, key_len_, recno))
    return FastInsertOutcome::kGeneralPath;
  const int L = key_len_;
  const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
  const uint8_t* prev = pos > 0 ? leaf.keys.data() + (pos - 1) * L : nullptr;
  const uint8_t* next = pos < n ? leaf.keys.data() + pos * L : nullptr;
  // Key bytes stored for b after a (a null for a leaf's first entry).
  auto stored = [&](const uint8_t* a, const uint8_t* b) {
    return CountsForLeafKey(a, b, L, pad).stored(L);
  };
  size_t grown = *decoded->payload + leaf.widths.bytes + stored(prev, k);
  if (next) {
    grown += stored(k, next);
    grown -= stored(prev, next);
  }
  if (grown > kLeafCapacity) return FastInsertOutcome::kGeneralPath;
  leaf.InsertEntry(pos, key, recno, 0);
  *decoded->payload = grown;
  cache_->DecodedChanged(path.leaf);
  ++*version_;
  if (pos == n) {
    Status s = RaiseLastKey(key, recno, path);
    if (!s.ok()) return s;
  }
  return FastInsertOutcome::kInserted;
}

Status LeafFastInsert::RaiseLastKey(std::string_view key, uint32_t recno,
                                    const LeafHint& path) {
  const int L = key_len_;
  for (size_t d = path.depth; d-- > 0;) {
    auto page = cache_->Mutable(path.offsets[d]);
    if (!page.ok()) return page.status();
    uint8_t* e = *page + InteriorEntryOffset(path.indices[d], L);
    std::memcpy(e, key.data(), L);
    EncodeBE32(e + L, recno);
    if (path.indices[d] + 1 != DecodeLE16(*page + kNodeCountOffset)) break;
  }
  return Status::OK();
}

}  // namespace pamiro::cdx
