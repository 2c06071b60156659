/*
 * Builds a tag's pages in memory and later copies them into the index file. Allocate numbers the
 * pages and Write fills them in. PlaceInFile then takes a file page for each one and rewrites its
 * links through a table from staged page number to file offset. ForEachLink knows where a page's
 * links lie and in which byte order.
 */
#include "engine/cdx/page_sink.h"

#include <cstring>

#include "common/coding.h"
#include "engine/cdx/node.h"
#include "engine/cdx/page_layout.h"

namespace pamiro::cdx {

Result<uint32_t> StagedPages::Allocate() {
  // The offsets must stay below kNoPage and fit 32 bits, as the file's do.
  if (uint64_t(count_ + 1) * kPageSize >= kNoPage)
    return Status::IOError("tag too large for an index file");
  // Pages 0 to 255 share the first chunk and page 256 opens the second. Growing chunks_ moves only
  // the pointers, so the pages stay where they are.
  if (count_ % kPagesPerChunk == 0)
    chunks_.push_back(std::make_unique<uint8_t[]>(kPagesPerChunk * kPageSize));
  std::memset(PageAt(count_), 0, kPageSize);
  return uint32_t(count_++ * kPageSize);
}

Status StagedPages::Write(uint32_t offset, const uint8_t* page) {
  if (offset % kPageSize != 0 || offset / kPageSize >= count_)
    return Status::InvalidArgument("staged page written before allocated");
  std::memcpy(PageAt(offset / kPageSize), page, kPageSize);
  return Status::OK();
}

template <typename Link>
bool StagedPages::ForEachLink(uint8_t* page, Link link) const {
  link(page + kNodeLeftOffset, /*big_endian=*/false);
  link(page + kNodeRightOffset, /*big_endian=*/false);
  // A leaf has only its two sibling links; what follows its header is not child offsets.
  if (DecodeLE16(page + kNodeAttrOffset) & kAttrLeaf) return true;
  const size_t count = DecodeLE16(page + kNodeCountOffset);
  // The offset just past the last entry must lie within the page, or the loop below would read
  // beyond it.
  if (InteriorEntryOffset(count, key_len_) > kPageSize) return false;
  for (size_t i = 0; i < count; ++i) {
    link(page + InteriorEntryOffset(i, key_len_) + size_t(key_len_) +
             kInteriorRecordBytes,
         /*big_endian=*/true);
  }
  return true;
}

Result<uint32_t> StagedPages::PlaceInFile(FreeList* free_list, PageCache* cache,
                                          uint32_t root) {
  const auto staged = [this](uint32_t offset) {
    return offset % kPageSize == 0 && offset / kPageSize < count_;
  };
  // Every link checked first: nothing is allocated for pages that could not
  // be written.
  bool sound = staged(root);
  for (size_t n = 0; n < count_ && sound; ++n) {
    sound = ForEachLink(PageAt(n), [&](const uint8_t* at, bool big_endian) {
      const uint32_t v = big_endian ? DecodeBE32(at) : DecodeLE32(at);
      if (v != kNoPage && !staged(v)) sound = false;
    });
  }
  if (!sound)
    return Status::Corruption("staged tag pages link outside the tag");

  // The whole table is filled before the first write, because a page may link to one with a higher
  // number. With 512-byte pages, a link of 1024 becomes placed[2].
  std::vector<uint32_t> placed(count_);
  for (size_t n = 0; n < count_; ++n) {
    auto offset = free_list->Allocate();
    if (!offset.ok()) return offset.status();
    placed[n] = *offset;
  }
  uint8_t page[kPageSize];
  for (size_t n = 0; n < count_; ++n) {
    std::memcpy(page, PageAt(n), kPageSize);
    ForEachLink(page, [&](uint8_t* at, bool big_endian) {
      const uint32_t v = big_endian ? DecodeBE32(at) : DecodeLE32(at);
      if (v == kNoPage) return;
      const uint32_t moved = placed[v / kPageSize];
      if (big_endian) {
        EncodeBE32(at, moved);
      } else {
        EncodeLE32(at, moved);
      }
    });
    Status s = cache->Write(placed[n], page);
    if (!s.ok()) return s;
  }
  return placed[root / kPageSize];
}

}  // namespace pamiro::cdx
