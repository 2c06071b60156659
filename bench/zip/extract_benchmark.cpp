// Extraction speed and memory: a 200 MB ledger-like file, deflated by Debian's
// zip, extracted by the zip component through the unzip library and by
// `unzip -o` in a subprocess. The component's figure should stay within 1.2x
// of unzip's (the ratio is reported as a counter), and its peak resident
// memory should not grow with the entry's size, since entries are streamed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/dialog_queue_ui.h"  // the tests' recording user interface
#include "ui/ui.h"
#include "zip/zip_master.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kLedgerBytes = 200ull << 20;

struct Workspace {
  fs::path root;
  std::string archive;
  std::string out_component;
  std::string out_unzip;
  double unzip_seconds = 0;

  Workspace() {
    std::string pattern =
        (fs::temp_directory_path() / "pamiro-zipbench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    fs::create_directories(root / "src");
    out_component = (root / "component").string();
    out_unzip = (root / "unzip").string();
    fs::create_directories(out_component);
    fs::create_directories(out_unzip);
    // 100-byte records: a date, names from a short list, amounts; compresses
    // about as well as a real ledger.
    std::ofstream out(root / "src" / "main.dbf", std::ios::binary);
    std::mt19937 rng(949);
    const char* names[] = {"식비      ", "교통비    ", "월급      ",
                           "관리비    ", "통신비    "};
    char record[101];
    for (uint64_t written = 0; written < kLedgerBytes; written += 100) {
      std::snprintf(
          record, sizeof record, " 2024%02u%02u%-20s%-20s%012u%012u%-16s",
          unsigned(rng() % 12 + 1), unsigned(rng() % 28 + 1), names[rng() % 5],
          names[rng() % 5], unsigned(rng() % 1000000),
          unsigned(rng() % 1000000), "memo");
      out.write(record, 100);
    }
    out.close();
    archive = (root / "backup.zip").string();
    std::string cmd = "cd '" + (root / "src").string() + "' && zip -q '" +
                      archive + "' main.dbf";
    if (std::system(cmd.c_str()) != 0) std::abort();
    fs::remove(root / "src" / "main.dbf");
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Workspace& Space() {
  static Workspace w;
  return w;
}

long PeakRssKb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void BM_UnzipCommand(benchmark::State& state) {
  Workspace& w = Space();
  const std::string cmd =
      "unzip -o -q '" + w.archive + "' -d '" + w.out_unzip + "'";
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
    total +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
  }
  w.unzip_seconds = total / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations() * kLedgerBytes));
}

void BM_ComponentExtract(benchmark::State& state) {
  Workspace& w = Space();
  pamiro::testing::DialogQueueUi ui;
  pamiro::zip::TZipMaster zm(ui);
  zm.settings().unattended = true;
  zm.LoadUnzDll();
  const long rss_before = PeakRssKb();
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    zm.SetZipFilename(w.archive);
    zm.FSpecArgs() = {"main.dbf"};
    zm.SetExtrBaseDir(w.out_component);
    zm.Extract();
    total +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    if (zm.SuccessCount() != 1) state.SkipWithError("extraction failed");
  }
  const double seconds = total / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations() * kLedgerBytes));
  state.counters["peak_rss_growth_MB"] =
      double(PeakRssKb() - rss_before) / 1024.0;
  state.counters["peak_rss_MB"] = double(PeakRssKb()) / 1024.0;
  if (w.unzip_seconds > 0)
    state.counters["ratio_to_unzip"] = seconds / w.unzip_seconds;
  if (fs::file_size(fs::path(w.out_component) / "main.dbf") != kLedgerBytes) {
    state.SkipWithError("wrong size");
  }
}

// unzip runs first so that the component's ratio can refer to it.
BENCHMARK(BM_UnzipCommand)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_ComponentExtract)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
