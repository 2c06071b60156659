// Table layer speed on a generated 1,000,000-record ledger shaped like the
// reference ledger (GDATE D8, GEORAE C30, TYPE C30, CONT C40, STATE C30,
// WHO C30, MIN N15, MOUT N15): building its five tags, warm seeks, walks in
// gdate order (and, for comparison, in georae order), and appends with the
// five tags open. Dates mostly rise with the record number, with jitter, as
// in a ledger typed in day by day.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/coding.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_header.h"
#include "engine/expr/date_math.h"
#include "engine/settings/engine_settings.h"
#include "engine/table/work_area.h"

namespace pamiro::engine {
namespace {

constexpr uint32_t kRecords = 1000000;
constexpr uint32_t kAppends = 200000;  // appended with the five tags open

const char* const kTags[][2] = {{"gdate", "gdate"},
                                {"georae", "georae+dtos(gdate)"},
                                {"type", "type+cont+dtos(gdate)"},
                                {"state", "state+dtos(gdate)"},
                                {"who", "who+dtos(gdate)"}};

std::string Dir() {
  return (std::filesystem::temp_directory_path() / "pamiro-table-bench")
      .string();
}
std::string TablePath() { return Dir() + "/main.dbf"; }

void Pad(std::string& rec, size_t& at, const std::string& v, size_t width,
         bool right = false) {
  std::string f = v.substr(0, width);
  if (right) f.insert(0, width - f.size(), ' ');
  f.resize(width, ' ');
  rec.replace(at, width, f);
  at += width;
}

std::string LedgerRecord(std::mt19937& rng, uint32_t i) {
  std::string rec(199, ' ');
  size_t at = 1;
  int64_t day =
      JulianFromCivil(2000, 1, 1) + i / 100 + int64_t(rng() % 30) - 15;
  Pad(rec, at, DtosFromJulian(day), 8);
  Pad(rec, at, "\xb0\xa1\xb0\xe8 shop " + std::to_string(rng() % 700), 30);
  Pad(rec, at, "type" + std::to_string(rng() % 40), 30);
  Pad(rec, at, "cont " + std::to_string(rng() % 400), 40);
  Pad(rec, at, rng() % 3 ? "card" : "cash", 30);
  Pad(rec, at, "who" + std::to_string(rng() % 6), 30);
  Pad(rec, at, std::to_string(rng() % 100000), 15, true);
  Pad(rec, at, std::to_string(rng() % 100000), 15, true);
  return rec;
}

DbfLayout LedgerLayout() {
  DbfLayout l;
  const struct {
    const char* name;
    char type;
    uint16_t width;
  } fields[] = {{"GDATE", 'D', 8}, {"GEORAE", 'C', 30}, {"TYPE", 'C', 30},
                {"CONT", 'C', 40}, {"STATE", 'C', 30},  {"WHO", 'C', 30},
                {"MIN", 'N', 15},  {"MOUT", 'N', 15}};
  uint32_t offset = 1;
  for (const auto& f : fields) {
    l.fields.push_back({f.name, f.type, offset, f.width, 0});
    offset += f.width;
  }
  l.record_len = uint16_t(offset);
  return l;
}

// Writes the ledger once per process (without tags).
void MakeLedger() {
  static bool made = false;
  if (made) return;
  std::filesystem::remove_all(Dir());
  std::filesystem::create_directories(Dir());
  DbfLayout layout = LedgerLayout();
  layout.record_count = kRecords;
  std::ofstream out(TablePath(), std::ios::binary);
  out << EncodeDbfHeader(layout, 2026, 1, 1);
  std::mt19937 rng(42);
  std::string chunk;
  for (uint32_t i = 0; i < kRecords; ++i) {
    chunk += LedgerRecord(rng, i);
    if (chunk.size() > (1 << 20)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk << '\x1a';
  made = true;
}

std::unique_ptr<WorkArea> OpenLedger() {
  auto wa = WorkArea::Open(platform::FileSystem::Default(), TablePath());
  if (!wa.ok()) std::abort();
  return std::move(*wa);
}

void BuildTags() {
  std::filesystem::remove(Dir() + "/main.cdx");
  auto wa = OpenLedger();
  for (const auto& t : kTags)
    if (!wa->IndexTag(t[0], t[1], "", false, false).ok()) std::abort();
}

void BM_BuildFiveTags(benchmark::State& state) {
  MakeLedger();
  for (auto _ : state) BuildTags();
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_BuildFiveTags)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WarmSeek(benchmark::State& state) {
  MakeLedger();
  if (!std::filesystem::exists(Dir() + "/main.cdx")) BuildTags();
  Settings().deleted = true;
  auto wa = OpenLedger();
  (void)wa->SetOrder(wa->TagArea("georae"));
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  for (int i = 0; i < 4096; ++i)
    keys.push_back("\xb0\xa1\xb0\xe8 shop " + std::to_string(rng() % 700));
  for (const auto& k : keys) (void)wa->Seek(k);  // warm the caches
  size_t i = 0;
  for (auto _ : state) {
    auto found = wa->Seek(keys[i++ & 4095]);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_WarmSeek);

void Walk(benchmark::State& state, const char* tag) {
  MakeLedger();
  if (!std::filesystem::exists(Dir() + "/main.cdx")) BuildTags();
  Settings().deleted = true;
  auto wa = OpenLedger();
  (void)wa->SetOrder(wa->TagArea(tag));
  for (auto _ : state) {
    uint64_t n = 0;
    for (Status s = wa->GoTop(); s.ok() && !wa->eof(); s = wa->Skip()) {
      benchmark::DoNotOptimize(
          wa->record()[1]);  // the gdate field, as the repair's walk reads it
      ++n;
    }
    if (n != kRecords) state.SkipWithError("walk missed records");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
void BM_WalkGdateOrder(benchmark::State& state) { Walk(state, "gdate"); }
void BM_WalkGeoraeOrder(benchmark::State& state) { Walk(state, "georae"); }
BENCHMARK(BM_WalkGdateOrder)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WalkGeoraeOrder)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AppendFiveTagsOpen(benchmark::State& state) {
  MakeLedger();
  if (!std::filesystem::exists(Dir() + "/main.cdx")) BuildTags();
  // Appends go to a copy, so the other benchmarks keep their million records.
  const std::string dir = Dir() + "/append";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(TablePath(), dir + "/main.dbf");
  std::filesystem::copy_file(Dir() + "/main.cdx", dir + "/main.cdx");
  // The copies go to disk now, not while the appends are timed.
  for (const char* name : {"/main.dbf", "/main.cdx"}) {
    const int fd = ::open((dir + name).c_str(), O_RDONLY);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  auto wa = WorkArea::Open(platform::FileSystem::Default(), dir + "/main.dbf");
  if (!wa.ok()) std::abort();
  // The records are made before the timing starts: what is timed is the
  // appending.
  std::mt19937 rng(99);
  std::string records;
  records.reserve(size_t(kAppends) * 199);
  for (uint32_t i = 0; i < kAppends; ++i)
    records += LedgerRecord(rng, kRecords + i);
  const char* next = records.data();
  const char* const end = next + records.size();
  for (auto _ : state) {
    (*wa)->BeginAppend();
    std::copy(next, next + 199, (*wa)->append_buffer());
    next += 199;
    if (!(*wa)->Post().ok()) state.SkipWithError("post failed");
    // Timed too: the last append writes what the others left in memory
    // (gathered index keys, buffered records, changed index pages).
    if (next == end && !(*wa)->Flush().ok())
      state.SkipWithError("flush failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AppendFiveTagsOpen)
    ->Iterations(kAppends)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pamiro::engine

BENCHMARK_MAIN();
