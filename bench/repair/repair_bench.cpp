// The whole repair of a clean 1,000,000-record ledger: the safety copy, the raw
// scan, the six tables re-created, the five ledger tags built, and the lookup
// pass with its seeks and its type filter for every record.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "app/main_form.h"
#include "support/ledger_header.h"
#include "data/data_module.h"
#include "repair/diagnose_file.h"
#include "repair/safety_copy.h"
#include "support/scripted_ui.h"

namespace {

constexpr int kRecords = 1000000;

std::string Padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// A ledger shaped like a household's: dates rising day by day, a few hundred
// shops, a few dozen types with their contents, a dozen states, a few people.
void WriteLedger(const std::string& path) {
  const std::string header = pamiro::bench::LedgerHeader(kRecords);
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(header.data(), 1, header.size(), out);
  std::mt19937 rng(7);
  std::string rec;
  for (int r = 0; r < kRecords; ++r) {
    const int day = r / 40;  // about 40 entries a day
    char date[9];
    std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + day / 336, 1 + (day / 28) % 12, 1 + day % 28);
    const int type = int(rng() % 40);
    rec = " ";
    rec += date;
    rec += Padded("\xB0\xC5\xB7\xA1\xC3\xB3" + std::to_string(rng() % 700), 30);
    rec += Padded("\xC1\xBE\xB7\xF9" + std::to_string(type), 30);
    rec += Padded("\xB3\xBB\xBF\xEB" + std::to_string(type * 100 + int(rng() % 80)), 40);
    rec += Padded("\xBB\xF3\xC5\xC2" + std::to_string(rng() % 12), 30);
    rec += Padded("\xB4\xA9\xB1\xB8" + std::to_string(rng() % 5), 30);
    char amounts[31];
    std::snprintf(amounts, sizeof amounts, "%15d%15d", type < 5 ? int(rng() % 900000) : 0,
                  type < 5 ? 0 : int(rng() % 90000));
    rec += amounts;
    std::fwrite(rec.data(), 1, rec.size(), out);
  }
  std::fputc(0x1A, out);
  std::fclose(out);
}

// Arg 0: main.cdx is missing. Arg 1: main.cdx is there (left by an untimed
// repair), so it is dropped and its tags built again. Either way the repair
// first writes its safety copy of the ledger and the auxiliary tables.
void BM_WholeRepair(benchmark::State& state) {
  const bool with_index = state.range(0) != 0;
  const std::string dir = (std::filesystem::temp_directory_path() / "pamiro-repair-bench").string();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    WriteLedger(dir + "/main.dbf");
    for (const char* f : {"/cont.dbf", "/tong.dbf"}) std::fclose(std::fopen((dir + f).c_str(), "wb"));
    pamiro::testing::ScriptedUi ui;
    pamiro::app::Tfmfman form(ui, pamiro::platform::FileSystem::Default());
    form.FormCreate(dir + "/");
    pamiro::data::Tfmmain module(ui);
    module.FormCreate(form.DataDir());
    form.SetDataModule(&module);
    if (with_index) {
      form.SpeedButton1Click();
      std::filesystem::remove_all(dir + "/backup");
    }
    ui.messages.clear();
    state.ResumeTiming();

    form.SpeedButton1Click();

    state.PauseTiming();
    if (!ui.errors.empty() || ui.messages.size() != 3) state.SkipWithError("the repair did not finish");
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WholeRepair)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The safety copy alone, of the same ledger and the auxiliary tables a repair
// leaves: the part of the whole repair's time that the copy takes.
void BM_SafetyCopyPartOfTheRepair(benchmark::State& state) {
  const std::string dir = (std::filesystem::temp_directory_path() / "pamiro-repair-bench").string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteLedger(dir + "/main.dbf");
  pamiro::repair::SafetyCopyRequest request;
  request.data_dir = dir;
  request.files.assign(std::begin(pamiro::repair::kRepairedTables),
                       std::end(pamiro::repair::kRepairedTables));
  request.when = pamiro::repair::LocalNow();
  for (auto _ : state) {
    auto copy = pamiro::repair::WriteSafetyCopy(pamiro::platform::FileSystem::Default(), request);
    state.PauseTiming();
    if (!copy.ok()) state.SkipWithError(copy.status().message().c_str());
    std::filesystem::remove_all(dir + "/backup");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(std::filesystem::file_size(dir + "/main.dbf")));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SafetyCopyPartOfTheRepair)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
