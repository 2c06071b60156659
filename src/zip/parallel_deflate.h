// Deflate on several threads: a byte stream is cut into blocks, each block is
// deflated on its own (primed with the 32 KiB before it, so matches reach back
// across the cut as they would in one pass) and ended on a byte boundary with
// a sync flush, the last with the final block. The blocks joined in order are
// one raw deflate stream that any inflater reads back as the whole input; it
// packs within a fraction of a percent of a one-pass deflate at the same
// level.
//
// The caller's thread reads the input (through `read`, always from the
// caller's thread, front to back) and hands out the output in order; helper
// threads deflate the blocks read ahead, and the caller's thread deflates a
// block itself when no helper has taken it yet, so the stream is made with no
// helper at all too. Memory stays at a few blocks whatever the input's size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/status.h"

namespace pamiro::zip {

// One block of the stream as it was handed out: where its piece ends in the
// stream, and the size and CRC-32 of the input it came from.
struct DeflatedBlock {
  uint64_t stream_end = 0;
  size_t size = 0;
  uint32_t crc = 0;
};

class ParallelDeflate {
 public:
  // Reads exactly `n` bytes at `offset` of the input into `out`, or fails.
  using ReadInput =
      std::function<Status(uint64_t offset, uint8_t* out, size_t n)>;

  struct Options {
    int level = 1;                        // zlib's 1 to 9
    size_t block_size = size_t(1) << 20;  // input bytes per block
    // Threads beside the caller's; -1: one fewer than the machine's cores,
    // at most three.
    int helpers = -1;
    // QuickDeflate (zip/quick_deflate.h) in place of zlib; `level` is
    // then not used.
    bool quick = false;
  };

  // Deflates the `size` bytes that `read` gives.
  ParallelDeflate(uint64_t size, ReadInput read, Options options);
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  // Copies up to `len` bytes of the stream into `out` and returns their count,
  // 0 at its end. After a failure every later call fails the same way.
  Result<size_t> Read(uint8_t* out, size_t len);

  // The CRC-32 of the input; complete once Read has returned 0.
  uint32_t crc() const { return crc_; }
  // The blocks handed out so far, in order: all of them once Read has
  // returned 0. Each piece ends on a byte boundary.
  const std::vector<DeflatedBlock>& blocks() const { return blocks_; }
  size_t block_size() const { return block_; }
  // The helper threads actually running.
  int helpers() const { return int(threads_.size()); }

 private:
  enum class SlotState { kFree, kRead, kWorking, kDone };
  struct Slot {
    SlotState state = SlotState::kFree;
    uint64_t block = 0;
    std::vector<uint8_t> input;  // the dictionary, then the block's bytes
    size_t dictionary = 0;       // bytes of `input` before the block's own
    std::vector<uint8_t> output;
    uint32_t crc = 0;
    Status status;
  };

  bool last_block(uint64_t block) const { return block + 1 == block_count_; }
  Slot& slot_of(uint64_t block) { return slots_[block % slots_.size()]; }
  Status ReadAhead();
  Slot* OldestWaiting();
  Status TakeNextBlock();
  void Deflate(Slot& slot);
  void HelperLoop();

  const uint64_t size_;
  const ReadInput read_;
  const Options options_;
  const size_t block_;  // input bytes per block, at least 1
  const uint64_t block_count_;

  std::mutex mutex_;
  std::condition_variable work_ready_;  // a block read and not yet taken
  std::condition_variable work_done_;   // a block deflated
  bool stopping_ = false;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;

  // The caller's side.
  uint64_t blocks_read_ = 0;
  uint64_t next_out_ = 0;         // the block whose output is handed out next
  std::vector<uint8_t> current_;  // output being handed out
  size_t current_pos_ = 0;
  std::vector<uint8_t> tail_;  // the last 32 KiB read, the next dictionary
  uint32_t crc_ = 0;
  std::vector<DeflatedBlock> blocks_;
  Status failure_;
};

}  // namespace pamiro::zip
