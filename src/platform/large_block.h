// Large blocks of memory straight from the system, in huge pages where it has
// them, for buffers that are swept many times (a sort batch).
#pragma once

#include <cstddef>

namespace pamiro::platform {

// A zero-filled block of at least `bytes` bytes; *mapped receives the size to
// hand back to FreeLargeBlock. nullptr when the system refuses (callers then
// use ordinary memory).
void* AllocateLargeBlock(size_t bytes, size_t* mapped);

// Gives back a block of AllocateLargeBlock. REQUIRES: `mapped` as returned.
void FreeLargeBlock(void* block, size_t mapped);

}  // namespace pamiro::platform
