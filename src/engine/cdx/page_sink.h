// Where a bulk load puts a tag's pages: straight into the index file, or
// staged in memory first.
//
// A tag's keys may be laid out as pages on another thread while the index
// file is in use (StagedPages); the file's own thread then only gives those
// pages their places and writes them. They take the same pages of the file,
// in the same order, as a load straight into the file would have: the staged
// pages are numbered in the order they were allocated, and placing them
// allocates that many pages from the file in that order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/status.h"
#include "engine/cdx/free_list.h"
#include "engine/cdx/page_cache.h"

namespace pamiro::cdx {

class PageSink {
 public:
  virtual ~PageSink() = default;
  // The offset of a new page.
  virtual Result<uint32_t> Allocate() = 0;
  // Stores a page (kPageSize bytes) at an offset Allocate gave.
  virtual Status Write(uint32_t offset, const uint8_t* page) = 0;
};

// The index file's pages: allocated from its free list, written through its
// cache.
class FilePageSink final : public PageSink {
 public:
  FilePageSink(FreeList* free_list, PageCache* cache)
      : free_list_(free_list), cache_(cache) {}
  Result<uint32_t> Allocate() override { return free_list_->Allocate(); }
  Status Write(uint32_t offset, const uint8_t* page) override {
    return cache_->Write(offset, page);
  }

 private:
  FreeList* free_list_;
  PageCache* cache_;
};

// A tag's pages in memory. A page's offset here is its number times the page
// size; the links between pages (siblings, and an interior node's children)
// hold such offsets until PlaceInFile moves them to the file's.
class StagedPages final : public PageSink {
 public:
  // `key_len`: the tag's, which fixes where an interior node's links lie.
  explicit StagedPages(int key_len) : key_len_(key_len) {}

  Result<uint32_t> Allocate() override;
  Status Write(uint32_t offset, const uint8_t* page) override;
  size_t page_count() const { return count_; }

  // Allocates a page of the file for each staged page, in their order, and
  // writes each there with its links moved. Returns the file offset of the
  // staged page at `root`. A link that names no staged page is refused before
  // anything is written.
  Result<uint32_t> PlaceInFile(FreeList* free_list, PageCache* cache,
                               uint32_t root);

 private:
  static constexpr size_t kPagesPerChunk = 256;  // 128 KB
  uint8_t* PageAt(size_t n) {
    return chunks_[n / kPagesPerChunk].get() + (n % kPagesPerChunk) * kPageSize;
  }
  // Calls `link` with a pointer to each page link of the page at `n`; false
  // when the page's key count does not fit an interior node.
  template <typename Link>
  bool ForEachLink(uint8_t* page, Link link) const;

  const int key_len_;
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  size_t count_ = 0;
};

}  // namespace pamiro::cdx
