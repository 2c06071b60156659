// Wiping secrets (passwords, keys, the buffers their conversions pass
// through) from memory once they are no longer needed. The stores go through
// volatile pointers, so the compiler keeps them even when the memory is freed
// right after.
#pragma once

#include <cstddef>
#include <string>

namespace pamiro {

// Overwrites `n` bytes at `p` with zeros.
void WipeBytes(void* p, size_t n);

// Overwrites the bytes of a secret with zeros, then empties it.
void WipeSecret(std::string& secret);

}  // namespace pamiro
