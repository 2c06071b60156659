// Index layer speed: bulk build of a 38-byte-key tag over 1,000,000 keys, warm
// seeks, a full cursor walk and random inserts.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/cdx/index_file.h"
#include "platform/file_system.h"

namespace pamiro::cdx {
namespace {

constexpr int kKeyLen = 38;
constexpr uint32_t kRecords = 1000000;

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// Ledger-like keys: a name from a few hundred, then a date as YYYYMMDD.
std::string LedgerKey(std::mt19937& rng) {
  std::string key = "name" + std::to_string(rng() % 700);
  key.resize(30, ' ');
  key += std::to_string(20200101 + rng() % 50000);
  key.resize(kKeyLen, ' ');
  return key;
}

std::vector<std::string> MakeKeys(uint32_t n) {
  std::mt19937 rng(7);
  std::vector<std::string> keys(n);
  for (auto& k : keys) k = LedgerKey(rng);
  return keys;
}

const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = MakeKeys(kRecords);
  return keys;
}

std::unique_ptr<IndexFile> BuildIndex(const std::string& path) {
  auto index = IndexFile::Create(platform::FileSystem::Default(), path);
  if (!index.ok()) return nullptr;
  auto builder = (*index)->StartTag(
      {"GEORAE", "georae+dtos(gdate)", "", kKeyLen, false, false},
      KeyType::kCharacter, kRecords);
  if (!builder.ok()) return nullptr;
  const auto& keys = Keys();
  for (uint32_t i = 0; i < keys.size(); ++i)
    (void)(*builder)->Add(keys[i], i + 1);
  if (!(*builder)->Finish().ok() || !(*index)->Flush().ok()) return nullptr;
  return std::move(*index);
}

void BM_BulkBuild1M(benchmark::State& state) {
  Keys();
  const std::string path = TempPath("pamiro-bench-build.cdx");
  for (auto _ : state) {
    auto index = BuildIndex(path);
    if (!index) state.SkipWithError("build failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  std::filesystem::remove(path);
}
BENCHMARK(BM_BulkBuild1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SeekWarm(benchmark::State& state) {
  const std::string path = TempPath("pamiro-bench-seek.cdx");
  auto index = BuildIndex(path);
  if (!index) return state.SkipWithError("build failed");
  auto cursor = index->NewCursor(1);
  const auto& keys = Keys();
  std::mt19937 rng(11);
  // A working set of keys the cache holds (warm), looked up at random.
  std::vector<std::string> probes;
  for (int i = 0; i < 100; ++i) probes.push_back(keys[rng() % keys.size()]);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    (void)cursor->Seek(probes[i++ % probes.size()]);
    found += cursor->valid();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(path);
}
BENCHMARK(BM_SeekWarm)->Unit(benchmark::kNanosecond);

void BM_FullWalk1M(benchmark::State& state) {
  const std::string path = TempPath("pamiro-bench-walk.cdx");
  auto index = BuildIndex(path);
  if (!index) return state.SkipWithError("build failed");
  auto cursor = index->NewCursor(1);
  for (auto _ : state) {
    uint64_t n = 0;
    for (Status s = cursor->First(); s.ok() && cursor->valid();
         s = cursor->Next())
      ++n;
    if (n != kRecords) state.SkipWithError("walk lost entries");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  std::filesystem::remove(path);
}
BENCHMARK(BM_FullWalk1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// Random inserts into a tag that starts with 1M bulk-built keys.
void BM_RandomInsert(benchmark::State& state) {
  const std::string path = TempPath("pamiro-bench-insert.cdx");
  auto index = BuildIndex(path);
  if (!index) return state.SkipWithError("build failed");
  std::mt19937 rng(13);
  uint32_t recno = kRecords;
  for (auto _ : state) {
    if (!index->Insert(1, LedgerKey(rng), ++recno).ok())
      state.SkipWithError("insert failed");
  }
  (void)index->Flush();
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(path);
}
BENCHMARK(BM_RandomInsert)->Unit(benchmark::kMicrosecond);

// Appends: record numbers rise, keys random (the table appending records with
// a tag open); five tags updated per record.
void BM_AppendFiveTags(benchmark::State& state) {
  const std::string path = TempPath("pamiro-bench-append.cdx");
  auto index = IndexFile::Create(platform::FileSystem::Default(), path);
  if (!index.ok()) return state.SkipWithError("create failed");
  const char* names[] = {"GDATE", "GEORAE", "TYPE", "STATE", "WHO"};
  const uint16_t lens[] = {8, 38, 78, 38, 38};
  for (int t = 0; t < 5; ++t) {
    auto b = (*index)->StartTag({names[t], "x", "", lens[t], false, false},
                                KeyType::kCharacter, 0);
    if (!b.ok() || !(*b)->Finish().ok())
      return state.SkipWithError("tag failed");
  }
  std::mt19937 rng(17);
  uint32_t recno = 0;
  for (auto _ : state) {
    ++recno;
    std::string k = LedgerKey(rng);
    for (int t = 0; t < 5; ++t) {
      std::string key = k;
      key.resize(lens[t], ' ');
      if (!(*index)->Insert(t + 1, key, recno).ok())
        state.SkipWithError("insert failed");
    }
  }
  (void)(*index)->Flush();
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(path);
}
BENCHMARK(BM_AppendFiveTags)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pamiro::cdx

BENCHMARK_MAIN();
