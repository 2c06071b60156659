#include "zip/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <system_error>

#include "zip/quick_deflate.h"

namespace pamiro::zip {
namespace {

constexpr size_t kWindow = size_t(1) << 15;  // deflate's reach back

int HelperCount(int asked) {
  if (asked >= 0) return asked;
  const unsigned cores = std::thread::hardware_concurrency();
  return int(std::clamp<unsigned>(cores, 1, 4) - 1);
}

// One block into a raw deflate piece: primed with `dictionary` bytes, ended
// on a byte boundary, or with the stream's final block when `last`.
Status DeflateBlock(int level, const uint8_t* dictionary, size_t dict_len,
                    const uint8_t* in, size_t len, bool last,
                    std::vector<uint8_t>* out) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return Status::IOError("zlib deflateInit2 failed");
  struct End {
    z_stream* z;
    ~End() { deflateEnd(z); }
  } end{&z};
  if (dict_len > 0 &&
      deflateSetDictionary(&z, dictionary, uInt(dict_len)) != Z_OK)
    return Status::IOError("zlib deflateSetDictionary failed");
  // The bound covers the data; the sync marker and the final block add a
  // few bytes more, and the loop below grows the buffer if ever needed.
  out->resize(size_t(deflateBound(&z, uLong(len))) + 64);
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(len);
  size_t used = 0;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    if (used == out->size()) out->resize(out->size() * 2);
    z.next_out = out->data() + used;
    z.avail_out = uInt(out->size() - used);
    const int r = deflate(&z, flush);
    used = out->size() - z.avail_out;
    if (r == Z_STREAM_END) break;
    if (r != Z_OK && r != Z_BUF_ERROR)
      return Status::IOError("zlib deflate failed");
    if (!last && z.avail_in == 0 && z.avail_out > 0) break;
  }
  out->resize(used);
  return Status::OK();
}

}  // namespace

ParallelDeflate::ParallelDeflate(uint64_t size, ReadInput read, Options options)
    : size_(size),
      read_(std::move(read)),
      options_(options),
      block_(std::max<size_t>(options.block_size, 1)),
      // An empty input is one empty final block.
      block_count_(std::max<uint64_t>(1, (size + block_ - 1) / block_)) {
  const int helpers = HelperCount(options_.helpers);
  slots_.resize(size_t(2 * (helpers + 1)));
  for (int i = 0; i < helpers; ++i) {
    try {
      threads_.emplace_back(&ParallelDeflate::HelperLoop, this);
    } catch (const std::system_error&) {
      break;  // fewer helpers; the caller's thread does the rest
    }
  }
}

ParallelDeflate::~ParallelDeflate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ParallelDeflate::Deflate(Slot& slot) {
  const size_t own = slot.input.size() - slot.dictionary;
  const uint8_t* in = slot.input.data() + slot.dictionary;
  slot.crc = uint32_t(crc32_z(0, in, own));
  try {
    if (options_.quick) {
      slot.output.clear();
      QuickDeflate(slot.input.data(), slot.dictionary, slot.input.size(),
                   last_block(slot.block), &slot.output);
      slot.status = Status::OK();
    } else {
      slot.status =
          DeflateBlock(options_.level, slot.input.data(), slot.dictionary, in,
                       own, last_block(slot.block), &slot.output);
    }
  } catch (const std::bad_alloc&) {
    slot.status = Status::IOError("out of memory while deflating");
  }
}

void ParallelDeflate::HelperLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Slot* take = nullptr;
    work_ready_.wait(lock, [&] {
      if (stopping_) return true;
      take = OldestWaiting();
      return take != nullptr;
    });
    if (stopping_) return;
    take->state = SlotState::kWorking;
    lock.unlock();
    Deflate(*take);
    lock.lock();
    take->state = SlotState::kDone;
    work_done_.notify_all();
  }
}

// Reads blocks into free slots, oldest first, while there are both.
Status ParallelDeflate::ReadAhead() {
  while (blocks_read_ < block_count_ &&
         blocks_read_ < next_out_ + slots_.size()) {
    Slot& slot = slot_of(blocks_read_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (slot.state != SlotState::kFree) break;
    }
    const uint64_t offset = blocks_read_ * block_;
    const size_t len = size_t(std::min<uint64_t>(block_, size_ - offset));
    slot.block = blocks_read_;
    slot.dictionary = tail_.size();
    slot.input.resize(tail_.size() + len);
    std::copy(tail_.begin(), tail_.end(), slot.input.begin());
    if (len > 0) {
      Status s = read_(offset, slot.input.data() + slot.dictionary, len);
      if (!s.ok()) return s;
    }
    // The next block's dictionary: the last 32 KiB of all input so far.
    const size_t keep = std::min(kWindow, slot.input.size());
    tail_.assign(slot.input.end() - keep, slot.input.end());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot.state = SlotState::kRead;
    }
    work_ready_.notify_one();
    ++blocks_read_;
  }
  return Status::OK();
}

// The slot of the oldest block read and not yet taken, or nullptr.
// REQUIRES: mutex_ held.
ParallelDeflate::Slot* ParallelDeflate::OldestWaiting() {
  Slot* take = nullptr;
  for (Slot& s : slots_)
    if (s.state == SlotState::kRead && (!take || s.block < take->block))
      take = &s;
  return take;
}

// Waits for the next block's output, deflating waiting blocks here meanwhile,
// and makes it the current output.
Status ParallelDeflate::TakeNextBlock() {
  Status s = ReadAhead();
  if (!s.ok()) return s;
  Slot& slot = slot_of(next_out_);
  std::unique_lock<std::mutex> lock(mutex_);
  while (slot.state != SlotState::kDone) {
    Slot* take = OldestWaiting();
    if (take == nullptr) {
      work_done_.wait(lock);
      continue;
    }
    take->state = SlotState::kWorking;
    lock.unlock();
    Deflate(*take);
    lock.lock();
    take->state = SlotState::kDone;
  }
  slot.state = SlotState::kFree;
  lock.unlock();
  if (!slot.status.ok()) return slot.status;
  const size_t own = slot.input.size() - slot.dictionary;
  crc_ = uint32_t(crc32_combine(crc_, slot.crc, z_off_t(own)));
  const uint64_t start = blocks_.empty() ? 0 : blocks_.back().stream_end;
  blocks_.push_back({start + slot.output.size(), own, slot.crc});
  current_.swap(slot.output);
  current_pos_ = 0;
  ++next_out_;
  return ReadAhead();  // the freed slot takes the next block at once
}

Result<size_t> ParallelDeflate::Read(uint8_t* out, size_t len) {
  if (!failure_.ok()) return failure_;
  size_t done = 0;
  while (done < len) {
    if (current_pos_ == current_.size()) {
      if (next_out_ == block_count_) break;
      Status s = TakeNextBlock();
      if (!s.ok()) {
        failure_ = s;
        return failure_;
      }
      continue;
    }
    const size_t n = std::min(len - done, current_.size() - current_pos_);
    std::copy_n(current_.data() + current_pos_, n, out + done);
    current_pos_ += n;
    done += n;
  }
  return done;
}

}  // namespace pamiro::zip
