// Free-page list kept in the directory header at offset 0. A damaged link (not
// page-aligned or past the end) is reported as Corruption rather than followed.
#include "engine/cdx/free_list.h"

#include <cstring>
#include <string>

#include "common/coding.h"

namespace pamiro::cdx {

Result<uint32_t> FreeList::Allocate() {
  uint8_t head_page[kPageSize];
  Status s = cache_->Read(0, head_page);
  if (!s.ok()) return s;
  uint32_t head = DecodeLE32(head_page + 4);
  if (head == 0 || head == kNoPage) return cache_->Append();
  if (head % kPageSize != 0 || uint64_t(head) + kPageSize > cache_->size() ||
      head < 2 * kPageSize) {
    return Status::Corruption("free-page list points outside the index file: " +
                              std::to_string(head));
  }
  uint8_t page[kPageSize];
  s = cache_->Read(head, page);
  if (!s.ok()) return s;
  EncodeLE32(head_page + 4, DecodeLE32(page));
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
