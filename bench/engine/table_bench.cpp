// Table layer speed on a generated 1,000,000-record ledger shaped like the
// reference ledger (GDATE D8, GEORAE C30, TYPE C30, CONT C40, STATE C30,
// WHO C30, MIN N15, MOUT N15): building its five tags, warm seeks, walks in
// gdate order (and, for comparison, in georae order), and appends with the
// five tags open. Dates mostly rise with the record number, with jitter, as
// in a ledger typed in day by day. Then the repair's lookup pass through the
// components: a smaller ledger walked in gdate order, RebuildLookups on every
// record, over two ledger shapes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/coding.h"
#include "data/aux_tables.h"
#include "data/prepare_indexes.h"
#include "data/rebuild_lookups.h"
#include "engine/components/tapollo_env.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_header.h"
#include "engine/expr/date_math.h"
#include "engine/settings/engine_settings.h"
#include "engine/table/work_area.h"
#include "support/connections_fixture.h"
#include "support/ledger_header.h"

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
  (void)wa->SetOrder(wa->OrderOfTag("georae"));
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
  (void)wa->SetOrder(wa->OrderOfTag(tag));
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

// ---- the lookup pass

// Larger than the file's cache, so the walk reads ahead as on a real ledger.
constexpr uint32_t kLookupRecords = 100000;

std::string LookupDir() {
  return (std::filesystem::temp_directory_path() / "pamiro-lookup-bench")
      .string();
}

std::string Text(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Shape 0, a household's: dates rising, each cont under one of 40 types.
// Shape 1, a varied one: dates in random order, 1,000 (cont, type) pairs over
// 32 cont and 32 type texts (Korean and ASCII), so a cont text has many types.
void WriteLookupLedger(const std::string& path, int shape) {
  std::ofstream out(path, std::ios::binary);
  out << bench::LedgerHeader(kLookupRecords);
  std::mt19937 rng(shape == 0 ? 7 : 11);
  std::vector<std::string> conts, types;
  for (int i = 0; i < 16; ++i) {
    const std::string korean = std::string("\xBD\xC4\xBA") + char(0xA1 + i);
    conts.push_back(korean);
    conts.push_back("cont " + std::to_string(i));
    types.push_back(korean + "\xC7\xFC");
    types.push_back("t-" + std::to_string(i));
  }
  std::vector<std::pair<int, int>> pairs;
  for (int c = 0; c < 32; ++c)
    for (int t = 0; t < 32; ++t) pairs.emplace_back(c, t);
  std::shuffle(pairs.begin(), pairs.end(), rng);
  pairs.resize(1000);
  std::string rec;
  for (uint32_t r = 0; r < kLookupRecords; ++r) {
    char date[9];
    const int day = int(r / 40);
    if (shape == 0) {
      std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + day / 336,
                    1 + (day / 28) % 12, 1 + day % 28);
    } else {
      std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + int(rng() % 35),
                    1 + int(rng() % 12), 1 + int(rng() % 28));
    }
    std::string type, cont;
    bool income;
    if (shape == 0) {
      const int t = int(rng() % 40);
      type = "\xC1\xBE\xB7\xF9" + std::to_string(t);
      cont = "\xB3\xBB\xBF\xEB" + std::to_string(t * 100 + int(rng() % 80));
      income = t < 5;
    } else {
      const auto [c, t] = pairs[rng() % pairs.size()];
      type = types[size_t(t)];
      cont = conts[size_t(c)];
      income = t % 7 == 0;
    }
    rec = " ";
    rec += date;
    rec += Text("\xB0\xC5\xB7\xA1\xC3\xB3" + std::to_string(rng() % 700), 30);
    rec += Text(type, 30);
    rec += Text(cont, 40);
    rec += Text("\xBB\xF3\xC5\xC2" + std::to_string(rng() % 12), 30);
    rec += Text("\xB4\xA9\xB1\xB8" + std::to_string(rng() % 5), 30);
    char amounts[31];
    std::snprintf(amounts, sizeof amounts, "%15d%15d",
                  income ? int(rng() % 900000) : 0,
                  income ? 0 : int(rng() % 90000));
    rec += amounts;
    out << rec;
  }
  out << '\x1a';
}

// The walk the repair makes, alone (a function of its own, so that a profiler
// can be told to count this part only).
[[gnu::noinline]] uint64_t WalkLookups(data::DataConnections& c) {
  uint64_t walked = 0;
  for (c.ledger.table.First(); !c.ledger.table.Eof(); c.ledger.table.Next()) {
    data::RebuildLookups(c);
    ++walked;
  }
  return walked;
}

// Arg: the ledger's shape. Each pass starts from empty lookup tables, as the
// repair does; the rows they end with are reported (the same for every build).
void BM_LookupPass(benchmark::State& state) {
  const int shape = int(state.range(0));
  const std::string dir = LookupDir();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteLookupLedger(dir + "/main.dbf", shape);
  TApolloEnv().SetDeleted(true);
  testing::ConnectionsFixture f(dir);
  TApollo creator("Apollo9");
  std::map<std::string, int64_t> rows;
  for (auto _ : state) {
    state.PauseTiming();
    data::RebuildAuxTables(platform::FileSystem::Default(), dir, creator);
    f.OpenAll();
    data::DataConnections c = f.Connections();
    data::PrepareIndexes(c, platform::FileSystem::Default(), dir);
    state.ResumeTiming();
    if (WalkLookups(c) != kLookupRecords)
      state.SkipWithError("walk missed records");
    state.PauseTiming();
    for (const auto& [name, at] : {std::pair{"georae_rows", 1},
                                   {"type_rows", 2},
                                   {"cont_rows", 3},
                                   {"who_rows", 4},
                                   {"state_rows", 5}})
      rows[name] = f.apollos[size_t(at)]->Count();
    f.CloseAll();
    state.ResumeTiming();
  }
  for (const auto& [name, count] : rows) state.counters[name] = double(count);
  state.SetItemsProcessed(int64_t(state.iterations()) * kLookupRecords);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LookupPass)
    ->ArgName("varied")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pamiro::engine

BENCHMARK_MAIN();
