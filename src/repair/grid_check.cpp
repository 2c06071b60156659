// The grid check: the whole records are cut into blocks of kBlockRecords, and
// each thread takes the next block not yet taken, with its own copy of the
// view (the view decrypts into a buffer of its own) and its own buffer, and
// notes the fit of each of the block's records.
#include "repair/grid_check.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace pamiro::repair {
namespace {

constexpr uint64_t kBlockRecords = 16384;
// Reading the page cache and testing the fields scales to a few threads.
constexpr unsigned kMostThreads = 4;

class GridChecker {
 public:
  GridChecker(platform::File& file, const RecordView& view, uint64_t header_len,
              uint64_t records)
      : file_(file),
        view_(view),
        header_len_(header_len),
        l_(view.record_len()),
        records_(records),
        blocks_((records + kBlockRecords - 1) / kBlockRecords) {
    out_.fits.resize(size_t(records));
  }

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
    return std::move(out_);
  }

 private:
  void Work() {
    RecordView view = view_;
    std::vector<uint8_t> bytes;
    while (!failed_.load(std::memory_order_relaxed)) {
      const uint64_t b = next_.fetch_add(1);
      if (b >= blocks_) return;
      const uint64_t first = b * kBlockRecords;
      const uint64_t n = std::min(kBlockRecords, records_ - first);
      bytes.resize(size_t(n * l_));
      size_t got = 0;
      Status s = file_.ReadAt(header_len_ + first * l_, bytes.data(),
                              bytes.size(), &got);
      if (s.ok() && got != bytes.size())
        s = Status::IOError(file_.path() + ": short read");
      if (!s.ok()) return Fail(s);
      // Each block's notes are written by the thread that took it alone.
      for (uint64_t i = 0; i < n; ++i)
        out_.fits[size_t(first + i)] = view.FitOf(bytes.data() + i * l_);
    }
  }

  void Fail(const Status& s) {
    std::lock_guard<std::mutex> lock(error_mutex_);
    if (error_.ok()) error_ = s;
    failed_.store(true);
  }

  platform::File& file_;
  const RecordView& view_;
  const uint64_t header_len_;
  const uint32_t l_;
  const uint64_t records_;
  const uint64_t blocks_;
  GridCheck out_;
  std::atomic<uint64_t> next_{0};
  std::atomic<bool> failed_{false};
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
