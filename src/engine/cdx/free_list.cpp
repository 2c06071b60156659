// Free-page list kept in the directory header at offset 0. A damaged link (not
// page-aligned, past the end, looping or naming a page in use) is reported as
// Corruption rather than followed.
#include "engine/cdx/free_list.h"

#include <cstring>
#include <string>

#include "common/coding.h"
#include "engine/cdx/page_layout.h"

namespace pamiro::cdx {
namespace {

// Offset 0 can serve as an end mark because the directory header lies there, so it is never a free
// page.
bool EndOfList(uint32_t link) { return link == 0 || link == kNoPage; }

// A link to a whole page past the directory header.
bool LinkInFile(uint32_t link, uint64_t file_size) {
  // The lower bound keeps both pages of the directory header from being handed out and
  // overwritten.
  return link >= kTagHeaderSize && PageInFile(link, file_size);
}

uint32_t HeadOf(const uint8_t* directory_header) {
  return DecodeLE32(directory_header + kTagFreeHeadOffset);
}
void SetHead(uint32_t head, uint8_t* directory_header) {
  EncodeLE32(directory_header + kTagFreeHeadOffset, head);
}
uint32_t NextOf(const uint8_t* free_page) {
  return DecodeLE32(free_page + kFreeNextOffset);
}

Status LinkOutsideFile(uint32_t link) {
  return Status::Corruption("free-page list points outside the index file: " +
                            std::to_string(link));
}
Status ListLoops(uint32_t link) {
  return Status::Corruption("free-page list runs in a loop at " +
                            std::to_string(link));
}

}  // namespace

Result<bool> FreeList::Empty() {
  uint8_t head_page[kPageSize];
  Status s = cache_->Read(0, head_page);
  if (!s.ok()) return s;
  return EndOfList(HeadOf(head_page));
}

Status FreeList::Verify(const std::unordered_set<uint32_t>& in_use) {
  uint8_t page[kPageSize];
  Status s = cache_->Read(0, page);
  if (!s.ok()) return s;
  std::unordered_set<uint32_t> listed;
  // The one buffer holds the header first and then each free page, so NextOf reads the page loaded
  // last. A link is checked before it is read, and a repeated one stops the walk: 2048, 3072, 2048
  // fails at the third step.
  for (uint32_t link = HeadOf(page); !EndOfList(link); link = NextOf(page)) {
    if (!LinkInFile(link, cache_->size())) return LinkOutsideFile(link);
    if (!listed.insert(link).second) return ListLoops(link);
    if (in_use.count(link))
      return Status::Corruption("free-page list holds a page in use: " +
                                std::to_string(link));
    s = cache_->Read(link, page);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Result<uint32_t> FreeList::Allocate() {
  uint8_t head_page[kPageSize];
  Status s = cache_->Read(0, head_page);
  if (!s.ok()) return s;
  uint32_t head = HeadOf(head_page);
  if (EndOfList(head)) return cache_->Append();
  if (!LinkInFile(head, cache_->size())) return LinkOutsideFile(head);
  uint8_t page[kPageSize];
  s = cache_->Read(head, page);
  if (!s.ok()) return s;
  // The next link is not range-checked here; the following Allocate tests it as the head. Only a
  // page that names itself is caught at once; longer loops are left to Verify.
  const uint32_t next = NextOf(page);
  if (next == head) return ListLoops(head);
  SetHead(next, head_page);
  std::memset(page, 0, kPageSize);
  s = cache_->Write(head, page);
  if (s.ok()) s = cache_->Write(0, head_page);
  if (!s.ok()) return s;
  return head;
}

// Both pages come from the end of the file even when the free list has some, since listed pages
// need not be adjacent and a tag header is read as two pages in a row.
Result<uint32_t> FreeList::AllocateHeader() {
  auto first = cache_->Append();
  if (!first.ok()) return first;
  auto second = cache_->Append();
  if (!second.ok()) return second.status();
  return first;
}

// The offset is not checked, so the caller must pass a page that is neither in use nor already
// listed. With the head at 2048, freeing 3072 makes that page point to 2048 and the header to
// 3072, which the next Allocate returns.
Status FreeList::Free(uint32_t offset) {
  uint8_t head_page[kPageSize];
  Status s = cache_->Read(0, head_page);
  if (!s.ok()) return s;
  uint8_t page[kPageSize] = {};
  uint32_t head = HeadOf(head_page);
  EncodeLE32(page + kFreeNextOffset, head == kNoPage ? 0 : head);
  // The page gets its link before the header names it, so a failure here returns with the old list
  // still in place.
  s = cache_->Write(offset, page);
  if (!s.ok()) return s;
  SetHead(offset, head_page);
  return cache_->Write(0, head_page);
}

}  // namespace pamiro::cdx
