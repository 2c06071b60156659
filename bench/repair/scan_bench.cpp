// The raw scan of a clean 1,000,000-record ledger (about 200 MB, in the page
// cache) against reading the same file once in large blocks, as `cat` does.
// The ratio scan / read is reported as the counter "x_read".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "repair/raw_scanner.h"
#include "support/ledger_header.h"
#include "support/quiet_gauge.h"

namespace {

constexpr int kRecords = 1000000;

const std::string& LedgerPath() {
  static const std::string path = [] {
    std::string p =
        (std::filesystem::temp_directory_path() / "pamiro-scan-bench.dbf")
            .string();
    // The header announces kRecords records, so the loop below must write exactly that many, each
    // record_len bytes long.
    const std::string header = pamiro::bench::LedgerHeader(kRecords);
    const size_t record_len = pamiro::bench::kLedgerRecordLength;
    FILE* out = std::fopen(p.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), out);
    std::string rec = " 20240816";
    rec +=
        std::string("\xBD\xBA\xC5\xB8\xB9\xF7\xBD\xBA") + std::string(22, ' ');
    while (rec.size() < record_len - 30) rec += "Korean ledger text ";
    rec.resize(record_len - 30, ' ');
    rec += "          35150          -5000";
    for (int r = 0; r < kRecords; ++r)
      std::fwrite(rec.data(), 1, rec.size(), out);
    std::fputc(0x1A, out);
    std::fclose(out);
    return p;
  }();
  return path;
}

double ReadOnceSeconds() {
  std::vector<char> buf(1 << 20);
  // The buffer is allocated and zeroed before the clock starts, so neither cost counts as reading.
  auto start = std::chrono::steady_clock::now();
  int fd = open(LedgerPath().c_str(), O_RDONLY);
  while (read(fd, buf.data(), buf.size()) > 0) {
  }
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

void BM_ReadOnce(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadOnceSeconds());
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(std::filesystem::file_size(LedgerPath())));
}
BENCHMARK(BM_ReadOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanCleanLedger(benchmark::State& state) {
  pamiro::testing::QuietGauge gauge;
  pamiro::repair::ScanOptions options;
  options.convention.separator = '.';
  options.convention.order = pamiro::DateConvention::Order::kYearMonthDay;
  // A fixed year keeps the scan's input the same whatever day the benchmark runs.
  options.current_year = 2026;
  // When this benchmark runs alone, this call also writes the ledger, which keeps that work out of
  // both sums.
  ReadOnceSeconds();  // into the page cache
  double read_seconds = 0, scan_seconds = 0;
  for (auto _ : state) {
    // Each round reads and then scans the same file, so both sums cover the same rounds and x_read
    // is a ratio of totals: 0.2 s of scans over 0.1 s of reads gives 2.
    read_seconds += ReadOnceSeconds();
    auto start = std::chrono::steady_clock::now();
    auto counts = pamiro::repair::ScanAndRepair(
        pamiro::platform::FileSystem::Default(), LedgerPath(), gauge, options);
    scan_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    // The counts may be read only after this check, so a failed scan leaves the loop here.
    if (!counts.ok()) {
      state.SkipWithError(counts.status().ToString().c_str());
      break;
    }
    if (counts->parts_fixed != 0)
      state.SkipWithError("the clean ledger needed repairs");
  }
  state.counters["x_read"] = scan_seconds / read_seconds;
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(std::filesystem::file_size(LedgerPath())));
}
BENCHMARK(BM_ScanCleanLedger)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
