// The fastest deflate we make: a greedy match search with one candidate per
// position (the last place the same four bytes were seen) and the fixed codes
// of the deflate format, so nothing is counted or sorted before bytes come
// out. On tables, whose records repeat their neighbours' blanks and words, it
// runs several times faster than zlib's fastest level and packs somewhat
// less tightly; any inflater reads what it writes. Bytes that do not pack go
// out as stored blocks, so a piece grows by at most five bytes in 65,535.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pamiro::zip {

// Deflates in[start, end) as a piece of a raw deflate stream and appends it to
// *out. Matches may reach back into in[0, start) (at most 32 KiB of it is
// used), the bytes the stream held just before. The piece ends with the
// stream's final block when `last`, else on a byte boundary after an empty
// stored block (a sync flush), so the next piece can follow it directly.
void QuickDeflate(const uint8_t* in, size_t start, size_t end, bool last,
                  std::vector<uint8_t>* out);

}  // namespace pamiro::zip
