// Windows gives large pages only to accounts holding the lock-pages privilege,
// so blocks are ordinary committed pages.
#include "platform/large_block.h"
#include "platform/win32.h"

namespace pamiro::platform {

void* AllocateLargeBlock(size_t bytes, size_t* mapped) {
  void* p =
      VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!p) return nullptr;
  *mapped = bytes;
  return p;
}

void FreeLargeBlock(void* block, size_t /*mapped*/) {
  VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace pamiro::platform
