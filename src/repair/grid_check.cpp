// The grid check, in steps:
//  1. The whole records are cut into blocks of kBlockRecords; each thread takes
//     the next block not yet taken, with its own copy of the view (the view
//     decrypts into a buffer of its own) and its own buffer.
//  2. In a block, the records are read until the first that does not fit; a
//     block after the first such block is not read at all.
//  3. The blocks in order: the records that fit up to the first one that does
//     not, and whether one of them confirms.
#include "repair/grid_check.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pamiro::repair {
namespace {

constexpr uint64_t kBlockRecords = 16384;
// Reading the page cache and testing the fields scales to a few threads.
constexpr unsigned kMostThreads = 4;

struct BlockResult {
  uint64_t fitting = 0;    // records of the block before the first failing
  bool fails = false;      // the block holds a record that does not fit
  bool confirmed = false;  // a record before that confirms
};

class GridChecker {
 public:
  GridChecker(platform::File& file, const RecordView& view, uint64_t header_len,
              uint64_t records)
      : file_(file),
        view_(view),
        header_len_(header_len),
        l_(view.record_len()),
        records_(records),
        blocks_((records + kBlockRecords - 1) / kBlockRecords),
        results_(blocks_),
        first_failing_(blocks_) {}

  Result<GridCheck> Run() {
    const unsigned threads = unsigned(std::min<uint64_t>(
        {blocks_, kMostThreads,
         std::max(1u, std::thread::hardware_concurrency())}));
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // no thread to be had: fewer do the work
      }
    }
    Work();
    for (std::thread& t : helpers) t.join();
    if (!error_.ok()) return error_;
    GridCheck out;
    for (const BlockResult& b : results_) {
      out.fitting += b.fitting;
      out.confirmed = out.confirmed || b.confirmed;
      if (b.fails) break;
    }
    return out;
  }

 private:
  void Work() {
    RecordView view = view_;
    std::vector<uint8_t> bytes;
    while (true) {
      const uint64_t b = next_.fetch_add(1);
      if (b >= blocks_ || b > first_failing_.load()) return;
      const uint64_t first = b * kBlockRecords;
      const uint64_t n = std::min(kBlockRecords, records_ - first);
      bytes.resize(size_t(n * l_));
      size_t got = 0;
      Status s = file_.ReadAt(header_len_ + first * l_, bytes.data(),
                              bytes.size(), &got);
      if (s.ok() && got != bytes.size())
        s = Status::IOError(file_.path() + ": short read");
      if (!s.ok()) {
        Fail(s);
        return;
      }
      BlockResult& r = results_[b];
      for (uint64_t i = 0; i < n; ++i) {
        const RecordFit fit = view.FitOf(bytes.data() + i * l_);
        if (fit == RecordFit::kFails) {
          r.fails = true;
          uint64_t seen = first_failing_.load();
          while (b < seen && !first_failing_.compare_exchange_weak(seen, b)) {
          }
          break;
        }
        r.confirmed = r.confirmed || fit == RecordFit::kConfirms;
        ++r.fitting;
      }
    }
  }

  void Fail(const Status& s) {
    std::lock_guard<std::mutex> lock(error_mutex_);
    if (error_.ok()) error_ = s;
    first_failing_.store(0);
  }

  platform::File& file_;
  const RecordView& view_;
  const uint64_t header_len_;
  const uint32_t l_;
  const uint64_t records_;
  const uint64_t blocks_;
  std::vector<BlockResult> results_;  // each written by the thread of its block
  std::atomic<uint64_t> next_{0};
  // The first block known to hold a record that does not fit.
  std::atomic<uint64_t> first_failing_;
  std::mutex error_mutex_;
  Status error_;
};

}  // namespace

Result<GridCheck> CheckGrid(platform::File& file, uint64_t size,
                            const RecordView& view, uint64_t header_len) {
  if (view.record_len() == 0 || size <= header_len) return GridCheck{};
  const uint64_t records = (size - header_len) / view.record_len();
  if (records == 0) return GridCheck{};
  return GridChecker(file, view, header_len, records).Run();
}

}  // namespace pamiro::repair
