// Index layer speed: bulk build of a 38-byte-key tag over 1,000,000 keys, the
// five ledger tags over 1,000,000 records, the key sort alone in three shapes,
// warm seeks, a full cursor walk, random inserts, and appends with five tags
// open.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/cdx/index_file.h"
#include "engine/cdx/key_codec.h"
#include "engine/cdx/key_sorter.h"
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
  const uint32_t last = kRecords + uint32_t(state.max_iterations);
  for (auto _ : state) {
    if (!index->Insert(1, LedgerKey(rng), ++recno).ok())
      state.SkipWithError("insert failed");
    // Timed too: inserts gathered in memory go into the tree on Flush.
    if (recno == last && !index->Flush().ok())
      state.SkipWithError("flush failed");
  }
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(path);
}
BENCHMARK(BM_RandomInsert)->Unit(benchmark::kMicrosecond)->Iterations(400000);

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
  const uint32_t last = uint32_t(state.max_iterations);
  for (auto _ : state) {
    ++recno;
    std::string k = LedgerKey(rng);
    for (int t = 0; t < 5; ++t) {
      std::string key = k;
      key.resize(lens[t], ' ');
      if (!(*index)->Insert(t + 1, key, recno).ok())
        state.SkipWithError("insert failed");
    }
    // Timed too: inserts gathered in memory go into the tree on Flush.
    if (recno == last && !(*index)->Flush().ok())
      state.SkipWithError("flush failed");
  }
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(path);
}
BENCHMARK(BM_AppendFiveTags)->Unit(benchmark::kMicrosecond)->Iterations(400000);

// The five ledger tags: gdate (D8), georae+dtos(gdate) (C38),
// type+cont+dtos(gdate) (C78), state+dtos(gdate) (C38), who+dtos(gdate) (C38).
struct LedgerTag {
  const char* name;
  uint16_t len;
  KeyType type;
};
constexpr LedgerTag kLedgerTags[5] = {{"GDATE", 8, KeyType::kDate},
                                      {"GEORAE", 38, KeyType::kCharacter},
                                      {"TYPE", 78, KeyType::kCharacter},
                                      {"STATE", 38, KeyType::kCharacter},
                                      {"WHO", 38, KeyType::kCharacter}};

// Blank-pads (or cuts) a field to its width.
std::string Field(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// The five keys of ledger record `i` (0-based). Dates rise with the record
// number, a few entries a day, as a household ledger grows; the other fields
// come from small vocabularies, so each character tag has many equal prefixes.
void LedgerKeys(uint32_t i, std::mt19937& rng, std::string keys[5]) {
  const int64_t julian = 2451545 + i / 8;  // from 2000-01-01
  // Eight rising digits stand in for dtos(gdate): only the byte order matters.
  const std::string dtos = std::to_string(20000000 + i / 8);
  keys[0] = EncodeDateKey(julian);
  keys[1] = Field("acct" + std::to_string(rng() % 700), 30) + dtos;
  keys[2] = Field(std::string(1, char('A' + rng() % 6)), 10) +
            Field("content of entry kind " + std::to_string(rng() % 3000), 60) +
            dtos;
  keys[3] = Field("state" + std::to_string(rng() % 12), 30) + dtos;
  keys[4] = Field("person" + std::to_string(rng() % 300), 30) + dtos;
}

// Keys of all 1M ledger records, tag by tag, contiguous.
const std::vector<std::string>& LedgerColumns() {
  static const std::vector<std::string> columns = [] {
    std::vector<std::string> cols(5);
    for (int t = 0; t < 5; ++t)
      cols[t].reserve(size_t(kRecords) * kLedgerTags[t].len);
    std::mt19937 rng(23);
    std::string keys[5];
    for (uint32_t i = 0; i < kRecords; ++i) {
      LedgerKeys(i, rng, keys);
      for (int t = 0; t < 5; ++t) cols[t] += keys[t];
    }
    return cols;
  }();
  return columns;
}

void BM_BulkBuildFiveLedgerTags1M(benchmark::State& state) {
  const auto& cols = LedgerColumns();
  const std::string path = TempPath("pamiro-bench-build5.cdx");
  for (auto _ : state) {
    auto index = IndexFile::Create(platform::FileSystem::Default(), path);
    if (!index.ok()) return state.SkipWithError("create failed");
    for (int t = 0; t < 5; ++t) {
      const LedgerTag& tag = kLedgerTags[t];
      auto b = (*index)->StartTag({tag.name, "x", "", tag.len, false, false},
                                  tag.type, kRecords);
      if (!b.ok()) return state.SkipWithError("start failed");
      const char* p = cols[t].data();
      for (uint32_t i = 0; i < kRecords; ++i, p += tag.len)
        (void)(*b)->Add(std::string_view(p, tag.len), i + 1);
      if (!(*b)->Finish().ok()) return state.SkipWithError("finish failed");
    }
    if (!(*index)->Flush().ok()) return state.SkipWithError("flush failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  std::filesystem::remove(path);
}
BENCHMARK(BM_BulkBuildFiveLedgerTags1M)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The sort of one tag's keys alone: 1M keys of 38 bytes, a name of 700 then a
// date, added with rising record numbers, sorted, and read back in order.
// Arg: 0 dates rising with the record (a household's ledger, 40 a day), 1
// dates in random order over 35 years, 2 keys of random bytes (every key
// distinct).
std::vector<std::string> SortKeys(int shape) {
  std::mt19937 rng(31);
  std::vector<std::string> keys(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) {
    std::string& key = keys[i];
    if (shape == 2) {
      key.resize(kKeyLen);
      for (char& c : key) c = char(rng());
      continue;
    }
    key = "name" + std::to_string(rng() % 700);
    key.resize(30, ' ');
    char date[9];
    if (shape == 0) {
      const uint32_t day = i / 40;
      std::snprintf(date, sizeof date, "%04u%02u%02u", 1990 + day / 336,
                    1 + day / 28 % 12, 1 + day % 28);
    } else {
      std::snprintf(date, sizeof date, "%04u%02u%02u", 1990 + rng() % 35,
                    1 + rng() % 12, 1 + rng() % 28);
    }
    key += date;
    key.resize(kKeyLen, ' ');
  }
  return keys;
}

void BM_SortKeys(benchmark::State& state) {
  const std::vector<std::string> keys = SortKeys(int(state.range(0)));
  uint64_t checksum = 0;
  for (auto _ : state) {
    KeySorter sorter(kKeyLen, 128u << 20, "");
    sorter.Reserve(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i)
      if (!sorter.Add(keys[i], i + 1).ok())
        return state.SkipWithError("add failed");
    if (!sorter.Finish().ok()) return state.SkipWithError("finish failed");
    const uint8_t* key;
    uint32_t recno;
    for (;;) {
      auto more = sorter.Next(&key, &recno);
      if (!more.ok() || !*more) break;
      checksum += recno ^ key[kKeyLen - 1];
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SortKeys)
    ->ArgName("shape")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// Appends 1M ledger records to an empty index with the five tags open: record
// numbers rise, and each record's five keys go in by B-tree insertion. The
// time includes the final flush.
void BM_AppendLedger1MFiveTags(benchmark::State& state) {
  const auto& cols = LedgerColumns();
  const std::string path = TempPath("pamiro-bench-append5.cdx");
  for (auto _ : state) {
    auto index = IndexFile::Create(platform::FileSystem::Default(), path);
    if (!index.ok()) return state.SkipWithError("create failed");
    for (int t = 0; t < 5; ++t) {
      const LedgerTag& tag = kLedgerTags[t];
      auto b = (*index)->StartTag({tag.name, "x", "", tag.len, false, false},
                                  tag.type, 0);
      if (!b.ok() || !(*b)->Finish().ok())
        return state.SkipWithError("tag failed");
    }
    for (uint32_t i = 0; i < kRecords; ++i) {
      for (int t = 0; t < 5; ++t) {
        const uint16_t len = kLedgerTags[t].len;
        std::string_view key(cols[t].data() + size_t(i) * len, len);
        if (!(*index)->Insert(t + 1, key, i + 1).ok())
          return state.SkipWithError("insert failed");
      }
    }
    if (!(*index)->Flush().ok()) return state.SkipWithError("flush failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  std::filesystem::remove(path);
}
BENCHMARK(BM_AppendLedger1MFiveTags)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace pamiro::cdx

BENCHMARK_MAIN();
