// InflateBlocksInParallel in windows of a few pieces: while the threads
// inflate one window, the caller's thread reads the next one (pieces and
// dictionaries), so memory stays at two windows whatever the stream's size.
// Each thread keeps one inflater and one output buffer for the whole check.
#include "zip/parallel_inflate_check.h"

#include <zlib.h>

#include <algorithm>
#include <future>
#include <string>
#include <system_error>

namespace pamiro::zip {
namespace {

constexpr size_t kWindow = size_t(1) << 15;  // deflate's reach back

struct Piece {
  size_t block = 0;
  uint64_t source_offset = 0;  // where the block's input starts
  std::vector<uint8_t> deflated;
  std::vector<uint8_t> dictionary;
};

// One thread's inflater and output buffer.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&z_, -15) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  Status Check(const Piece& piece, const DeflatedBlock& block, bool last);

 private:
  Status Fail(const Piece& piece, const std::string& what) const {
    return Status::Corruption("deflate block " + std::to_string(piece.block) +
                              ": " + what);
  }

  z_stream z_{};
  bool ok_ = false;
  std::vector<uint8_t> out_;
};

Status Inflater::Check(const Piece& piece, const DeflatedBlock& block,
                       bool last) {
  if (!ok_ || inflateReset(&z_) != Z_OK) return Fail(piece, "no inflater");
  if (!piece.dictionary.empty() &&
      inflateSetDictionary(&z_, piece.dictionary.data(),
                           uInt(piece.dictionary.size())) != Z_OK)
    return Fail(piece, "dictionary refused");
  out_.resize(block.size + 1);  // one more: a longer block shows
  z_.next_in = const_cast<Bytef*>(piece.deflated.data());
  z_.avail_in = uInt(piece.deflated.size());
  z_.next_out = out_.data();
  z_.avail_out = uInt(out_.size());
  bool ended = false;
  for (;;) {
    const int r = inflate(&z_, Z_BLOCK);
    if (r == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (r == Z_BUF_ERROR || (r == Z_OK && z_.avail_in == 0 && !last)) break;
    if (r != Z_OK) return Fail(piece, z_.msg ? z_.msg : "inflate failed");
  }
  if (ended != last) return Fail(piece, "final block misplaced");
  if (z_.avail_in != 0) return Fail(piece, "bytes after its end");
  // 128: at a block boundary, not in the final block, no bit left over.
  if (!last && z_.data_type != 128) return Fail(piece, "not on a boundary");
  if (z_.total_out != block.size) return Fail(piece, "another size");
  if (uint32_t(crc32_z(0, out_.data(), block.size)) != block.crc)
    return Fail(piece, "CRC differs");
  return Status::OK();
}

// Reads exactly `n` bytes of the stream.
Status ReadExactly(const ReadStream& read, uint8_t* out, size_t n) {
  for (size_t done = 0; done < n;) {
    Result<size_t> got = read(out + done, n - done);
    if (!got.ok()) return got.status();
    if (*got == 0) return Status::Corruption("deflate stream ends early");
    done += *got;
  }
  return Status::OK();
}

// Fills `window` with the pieces of blocks [first, first + window.size()).
Status ReadWindow(const std::vector<DeflatedBlock>& blocks, size_t first,
                  uint64_t source_offset, const ReadStream& read_stream,
                  const ParallelDeflate::ReadInput& read_source,
                  std::vector<Piece>& window) {
  for (Piece& p : window) {
    const size_t k = first + size_t(&p - window.data());
    const uint64_t start = k == 0 ? 0 : blocks[k - 1].stream_end;
    if (blocks[k].stream_end < start)
      return Status::Corruption("deflate blocks out of order");
    p.block = k;
    p.source_offset = source_offset;
    p.deflated.resize(size_t(blocks[k].stream_end - start));
    Status s = ReadExactly(read_stream, p.deflated.data(), p.deflated.size());
    if (!s.ok()) return s;
    const size_t dict = size_t(std::min<uint64_t>(kWindow, source_offset));
    p.dictionary.resize(dict);
    if (dict > 0) {
      s = read_source(source_offset - dict, p.dictionary.data(), dict);
      if (!s.ok()) return s;
    }
    source_offset += blocks[k].size;
  }
  return Status::OK();
}

// Thread `t` of `threads` checks every threads-th piece of `window`.
Status CheckShare(Inflater& inflater, const std::vector<Piece>& window,
                  const std::vector<DeflatedBlock>& blocks, size_t t,
                  size_t threads) {
  for (size_t i = t; i < window.size(); i += threads) {
    const Piece& p = window[i];
    Status s = inflater.Check(p, blocks[p.block], p.block + 1 == blocks.size());
    if (!s.ok()) return s;
  }
  return Status::OK();
}

}  // namespace

Status InflateBlocksInParallel(const std::vector<DeflatedBlock>& blocks,
                               const ReadStream& read_stream,
                               const ParallelDeflate::ReadInput& read_source,
                               int threads) {
  const size_t n = size_t(std::max(threads, 1));
  std::vector<Inflater> inflaters(n);
  const size_t per_window = 2 * n;
  std::vector<Piece> current, next;
  size_t first = 0;
  uint64_t offset = 0;
  auto fill = [&](std::vector<Piece>& w) {
    w.resize(std::min(per_window, blocks.size() - first));
    Status s = ReadWindow(blocks, first, offset, read_stream, read_source, w);
    for (const Piece& p : w) offset += blocks[p.block].size;
    first += w.size();
    return s;
  };
  Status s = fill(current);
  while (s.ok() && !current.empty()) {
    std::vector<std::future<Status>> work;
    for (size_t t = 0; t < n; ++t) {
      try {
        work.push_back(std::async(std::launch::async, CheckShare,
                                  std::ref(inflaters[t]), std::cref(current),
                                  std::cref(blocks), t, n));
      } catch (const std::system_error&) {
        work.push_back(std::async(std::launch::deferred, CheckShare,
                                  std::ref(inflaters[t]), std::cref(current),
                                  std::cref(blocks), t, n));
      }
    }
    Status read = fill(next);  // meanwhile
    for (auto& w : work) {
      Status done = w.get();
      if (s.ok()) s = done;
    }
    if (s.ok()) s = read;
    current.swap(next);
  }
  if (!s.ok()) return s;
  uint8_t extra = 0;
  Result<size_t> more = read_stream(&extra, 1);
  if (!more.ok()) return more.status();
  if (*more != 0) return Status::Corruption("bytes after the deflate stream");
  return Status::OK();
}

}  // namespace pamiro::zip
