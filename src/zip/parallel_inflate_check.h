// The fast way to check a deflate stream made by ParallelDeflate: its pieces
// are inflated at once on several threads, each primed with the 32 KiB of the
// source before its block, and each must give back its block's size and
// CRC-32. A pass proves what one inflater reading the whole stream would give:
// every piece but the last ends on a block boundary with no bit left over and
// before the final block, so one inflater reaches each piece's start in the
// state a fresh one primed with that dictionary starts in.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/status.h"
#include "zip/parallel_deflate.h"

namespace pamiro::zip {

// Reads up to `n` further bytes of the stream into `out`; 0 at its end.
using ReadStream = std::function<Result<size_t>(uint8_t* out, size_t n)>;

// Reads the stream through `read_stream` front to back, cut at `blocks`'
// ends, and the dictionaries through `read_source` (the source the blocks
// were made from). OK when every piece inflates to its block and nothing
// follows the last one. Otherwise Corruption or the read's failure: the
// stream may still be sound (say, a piece that ends in the middle of a byte),
// so the caller then checks it with one inflater. Uses up to `threads`
// threads besides the caller's, which reads.
Status InflateBlocksInParallel(const std::vector<DeflatedBlock>& blocks,
                               const ReadStream& read_stream,
                               const ParallelDeflate::ReadInput& read_source,
                               int threads);

}  // namespace pamiro::zip
