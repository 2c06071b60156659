// Free-page list kept in the directory header at offset 0. A damaged link (not
// page-aligned, past the end, looping or naming a page in use) is reported as
// Corruption rather than followed.
#include "engine/cdx/free_list.h"

#include <cstring>
#include <string>

#include "common/coding.h"

namespace pamiro::cdx {
namespace {

bool EndOfList(uint32_t link) { return link == 0 || link == kNoPage; }

bool LinkInFile(uint32_t link, uint64_t file_size) {
  return link % kPageSize == 0 && link >= 2 * kPageSize &&
         uint64_t(link) + kPageSize <= file_size;
}

}  // namespace

Result<bool> FreeList::Empty() {
  uint8_t head_page[kPageSize];
  Status s = cache_->Read(0, head_page);
  if (!s.ok()) return s;
  return EndOfList(DecodeLE32(head_page + 4));
}

Status FreeList::Verify(const std::unordered_set<uint32_t>& in_use) {
  uint8_t page[kPageSize];
  Status s = cache_->Read(0, page);
  if (!s.ok()) return s;
  std::unordered_set<uint32_t> listed;
  for (uint32_t link = DecodeLE32(page + 4); !EndOfList(link);
       link = DecodeLE32(page)) {
    const std::string where = std::to_string(link);
    if (!LinkInFile(link, cache_->size()))
      return Status::Corruption(
          "free-page list points outside the index file: " + where);
    if (!listed.insert(link).second)
      return Status::Corruption("free-page list runs in a loop at " + where);
    if (in_use.count(link))
      return Status::Corruption("free-page list holds a page in use: " + where);
    s = cache_->Read(link, page);
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Result<uint32_t> FreeList::Allocate() {
  uint8_t head_page[kPageSize];
  Status s = cache_->Read(0, head_page);
  if (!s.ok()) return s;
  uint32_t head = DecodeLE32(head_page + 4);
  if (EndOfList(head)) return cache_->Append();
  if (!LinkInFile(head, cache_->size())) {
    return Status::Corruption("free-page list points outside the index file: " +
                              std::to_string(head));
  }
  uint8_t page[kPageSize];
  s = cache_->Read(head, page);
  if (!s.ok()) return s;
  const uint32_t next = DecodeLE32(page);
  if (next == head)
    return Status::Corruption("free-page list runs in a loop at " +
                              std::to_string(head));
  EncodeLE32(head_page + 4, next);
  std::memset(page, 0, kPageSize);
  s = cache_->Write(head, page);
  if (s.ok()) s = cache_->Write(0, head_page);
  if (!s.ok()) return s;
  return head;
}

Result<uint32_t> FreeList::AllocateHeader() {
  auto first = cache_->Append();
  if (!first.ok()) return first;
  auto second = cache_->Append();
  if (!second.ok()) return second.status();
  return first;
}

Status FreeList::Free(uint32_t offset) {
  uint8_t head_page[kPageSize];
  Status s = cache_->Read(0, head_page);
  if (!s.ok()) return s;
  uint8_t page[kPageSize] = {};
  uint32_t head = DecodeLE32(head_page + 4);
  EncodeLE32(page, head == kNoPage ? 0 : head);
  s = cache_->Write(offset, page);
  if (!s.ok()) return s;
  EncodeLE32(head_page + 4, offset);
  return cache_->Write(0, head_page);
}

}  // namespace pamiro::cdx
