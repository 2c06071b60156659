// Large blocks on POSIX: anonymous mappings rounded up to whole huge pages,
// which the system is asked to back with huge pages.
#include <sys/mman.h>

#include "platform/large_block.h"

namespace pamiro::platform {

void* AllocateLargeBlock(size_t bytes, size_t* mapped) {
  constexpr size_t kHugePage = 2u << 20;
  const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  // Advice only: where the system declines it, the block works the same on
  // ordinary pages.
  (void)madvise(p, size, MADV_HUGEPAGE);
#endif
  *mapped = size;
  return p;
}

void FreeLargeBlock(void* block, size_t mapped) { munmap(block, mapped); }

}  // namespace pamiro::platform
