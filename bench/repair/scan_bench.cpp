// The raw scan of a clean 1,000,000-record ledger (about 200 MB, in the page
// cache) against reading the same file once in large blocks, as `cat` does.
// The ratio scan / read is reported as the counter "x_read". The same ledger
// with 1% of its records damaged is scanned with and without a list of mends
// (the repair report's), on one block size that gives two threads and on one
// that gives one: "mends" counts what was recorded.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "repair/header_plan.h"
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

// The tool's date convention and a fixed year, as both scans use them.
pamiro::repair::ScanOptions LedgerScanOptions() {
  pamiro::repair::ScanOptions options;
  options.convention.separator = '.';
  options.convention.order = pamiro::DateConvention::Order::kYearMonthDay;
  options.current_year = 2026;
  return options;
}

// The ledger's header plan, made before the timing as the repair makes it
// before its scan; found is false when the header cannot be planned.
pamiro::repair::HeaderPlan PlanOf(const std::string& path,
                                  const pamiro::repair::ScanOptions& options) {
  pamiro::repair::HeaderPlanOptions plan_options;
  plan_options.convention = options.convention;
  plan_options.current_year = options.current_year;
  auto plan = pamiro::repair::PlanHeader(
      pamiro::platform::FileSystem::Default(), path, plan_options);
  return plan.ok() ? *plan : pamiro::repair::HeaderPlan{};
}

void BM_ReadOnce(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadOnceSeconds());
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(std::filesystem::file_size(LedgerPath())));
}
BENCHMARK(BM_ReadOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanCleanLedger(benchmark::State& state) {
  pamiro::testing::QuietGauge gauge;
  pamiro::repair::ScanOptions options = LedgerScanOptions();
  ReadOnceSeconds();  // into the page cache
  const pamiro::repair::HeaderPlan plan = PlanOf(LedgerPath(), options);
  if (!plan.found) {
    state.SkipWithError("the clean ledger's header was not planned");
    return;
  }
  double read_seconds = 0, scan_seconds = 0;
  for (auto _ : state) {
    read_seconds += ReadOnceSeconds();
    auto start = std::chrono::steady_clock::now();
    auto counts =
        pamiro::repair::ScanAndRepair(pamiro::platform::FileSystem::Default(),
                                      LedgerPath(), plan, gauge, options);
    scan_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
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

// The clean ledger copied with every 100th record damaged in one of three
// ways in turn: its flag, its amount, its text.
const std::string& DamagedLedgerPath() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / "pamiro-scan-bench-bad.dbf")
            .string();
    std::filesystem::copy_file(
        LedgerPath(), p, std::filesystem::copy_options::overwrite_existing);
    return p;
  }();
  return path;
}

void Damage(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  const long header = long(pamiro::bench::LedgerHeader(kRecords).size());
  const long record_len = long(pamiro::bench::kLedgerRecordLength);
  for (int r = 0; r < kRecords; r += 100) {
    const long at = header + r * record_len;
    const int way = (r / 100) % 3;
    std::fseek(f,
               at + (way == 0   ? 0
                     : way == 1 ? record_len - 3
                                : 12),
               SEEK_SET);
    std::fputc(way == 1 ? 'x' : 7, f);
  }
  std::fclose(f);
}

// Arg 0: 1 when the mends are recorded. Arg 1: the block size in KiB.
void BM_ScanDamagedLedger(benchmark::State& state) {
  pamiro::testing::QuietGauge gauge;
  pamiro::repair::ScanOptions options = LedgerScanOptions();
  options.block_bytes = size_t(state.range(1)) << 10;
  uint64_t recorded = 0;
  const pamiro::repair::HeaderPlan plan = PlanOf(DamagedLedgerPath(), options);
  if (!plan.found) {
    state.SkipWithError("the damaged ledger's header was not planned");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    Damage(DamagedLedgerPath());
    pamiro::repair::MendList mends;
    options.mends = state.range(0) ? &mends : nullptr;
    state.ResumeTiming();
    auto counts = pamiro::repair::ScanAndRepair(
        pamiro::platform::FileSystem::Default(), DamagedLedgerPath(), plan,
        gauge, options);
    if (!counts.ok() || counts->records_fixed != kRecords / 100) {
      state.SkipWithError("the damaged ledger was not mended as made");
      break;
    }
    recorded = mends.record_mend_total();
  }
  state.counters["mends"] = double(recorded);
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(std::filesystem::file_size(LedgerPath())));
}
BENCHMARK(BM_ScanDamagedLedger)
    ->ArgNames({"mends", "block_KiB"})
    ->Args({0, 4096})
    ->Args({1, 4096})
    ->Args({0, 1 << 20})
    ->Args({1, 1 << 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
