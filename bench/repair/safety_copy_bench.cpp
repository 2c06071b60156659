// The repair's safety copy of a 1,000,000-record ledger (199-byte records,
// about 199 MB) with six small tables beside it, stored and deflated at several
// levels (1 is the quick deflate, 2 to 9 zlib's), for three ledger shapes:
//  - ordered: a household's ledger, dates rising day by day and a few hundred
//    distinct values per field (the shape of the repair benchmark);
//  - random: dates anywhere in two centuries, and nearly every value distinct;
//  - encrypted: the ordered ledger as the table cipher leaves it, which the
//    copy takes as it is.
// Each iteration writes, flushes and renames a whole archive. The ledger is
// in the page cache, as it is right after the encryption gate has read it.
// Counters: bytes_per_second over the input, ratio = archive / input (a ratio
// of 1 at a deflate level means the copy's sampling chose to store), and
// check_s, the part of each copy's time spent reading the archive back and
// inflating it (CheckSafetyCopy), with check_share its part of the whole.
//
// Figures of the 2-core development machine are in the notes of the change
// that last touched the copy; a one-pass zlib at level 1 once took 1.5-2.0 s
// on the ordered ledger (ratio 0.14), level 6 3.0-3.7 s (0.085).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "engine/crypt/table_cipher.h"
#include "repair/safety_copy.h"
#include "support/ledger_header.h"

namespace {

constexpr int kRecords = 1000000;

enum Shape { kOrdered, kRandom, kEncrypted };

std::string Padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string RandomText(std::mt19937& rng, size_t max_len) {
  std::string s;
  const size_t len = 4 + rng() % (max_len - 4);
  for (size_t i = 0; i < len; i += 2) {  // two-byte code page 949 syllables
    s += char(0xB0 + rng() % 0x17);
    s += char(0xA1 + rng() % 0x5E);
  }
  return s.substr(0, max_len);
}

std::string Record(Shape shape, int r, std::mt19937& rng) {
  char date[9];
  std::string rec = " ";
  if (shape == kRandom) {
    std::snprintf(date, sizeof date, "%04d%02d%02d", 1900 + int(rng() % 200),
                  1 + int(rng() % 12), 1 + int(rng() % 28));
    rec += date;
    rec += Padded(RandomText(rng, 30), 30);
    rec += Padded(RandomText(rng, 30), 30);
    rec += Padded(RandomText(rng, 40), 40);
    rec += Padded(RandomText(rng, 30), 30);
    rec += Padded(RandomText(rng, 30), 30);
    char amounts[31];
    std::snprintf(amounts, sizeof amounts, "%15u%15u",
                  unsigned(rng() % 1000000000), unsigned(rng() % 1000000000));
    return rec + amounts;
  }
  const int day = r / 40;  // about 40 entries a day
  std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + day / 336,
                1 + (day / 28) % 12, 1 + day % 28);
  const int type = int(rng() % 40);
  rec += date;
  rec += Padded("\xB0\xC5\xB7\xA1\xC3\xB3" + std::to_string(rng() % 700), 30);
  rec += Padded("\xC1\xBE\xB7\xF9" + std::to_string(type), 30);
  rec += Padded(
      "\xB3\xBB\xBF\xEB" + std::to_string(type * 100 + int(rng() % 80)), 40);
  rec += Padded("\xBB\xF3\xC5\xC2" + std::to_string(rng() % 12), 30);
  rec += Padded("\xB4\xA9\xB1\xB8" + std::to_string(rng() % 5), 30);
  char amounts[31];
  std::snprintf(amounts, sizeof amounts, "%15d%15d",
                type < 5 ? int(rng() % 900000) : 0,
                type < 5 ? 0 : int(rng() % 90000));
  return rec + amounts;
}

void WriteLedger(const std::string& path, Shape shape) {
  std::string header = pamiro::bench::LedgerHeader(kRecords);
  if (shape == kEncrypted) header[0] = 0x06;
  const pamiro::crypt::Key key = pamiro::crypt::DeriveKey("gagyebu7");
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(header.data(), 1, header.size(), out);
  std::mt19937 rng(7);
  for (int r = 0; r < kRecords; ++r) {
    std::string rec = Record(shape, r, rng);
    if (shape == kEncrypted) {
      rec[0] = 'E';
      pamiro::crypt::EncryptBytes(
          key, reinterpret_cast<uint8_t*>(rec.data()) + 1, rec.size() - 1);
    }
    std::fwrite(rec.data(), 1, rec.size(), out);
  }
  std::fputc(0x1A, out);
  std::fflush(out);
  fsync(fileno(out));  // its write-back must not run into the timed copies
  std::fclose(out);
}

// The data directory of a shape, made once per run.
const std::string& DataDir(Shape shape) {
  static std::string dirs[3];
  std::string& dir = dirs[shape];
  if (dir.empty()) {
    dir = (std::filesystem::temp_directory_path() /
           ("pamiro-safety-bench-" + std::to_string(getpid()) + "-" +
            std::to_string(shape)))
              .string();
    std::filesystem::create_directories(dir);
    WriteLedger(dir + "/main.dbf", shape);
    for (const char* name :
         {"georae", "type", "cont", "state", "who", "tong"}) {
      FILE* f = std::fopen((dir + "/" + name + ".dbf").c_str(), "wb");
      std::string header = pamiro::bench::LedgerHeader(0);
      std::fwrite(header.data(), 1, header.size(), f);
      std::fclose(f);
    }
  }
  return dir;
}

void BM_SafetyCopy(benchmark::State& state) {
  const Shape shape = Shape(state.range(0));
  const int level = int(state.range(1));
  const std::string& dir = DataDir(shape);
  std::tm when{};
  when.tm_year = 126;
  when.tm_mday = 1;
  pamiro::repair::SafetyCopyRequest request{
      dir,
      {std::begin(pamiro::repair::kRepairedTables),
       std::end(pamiro::repair::kRepairedTables)},
      when,
      level};
  uint64_t input = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) input += e.file_size();
  }
  uint64_t output = 0;
  pamiro::repair::SafetyCopyTimes times;
  request.times = &times;
  double check_s = 0, total_s = 0;
  for (auto _ : state) {
    auto path = pamiro::repair::WriteSafetyCopy(
        pamiro::platform::FileSystem::Default(), request);
    state.PauseTiming();
    check_s += times.check_s;
    total_s += times.total_s;
    if (!path.ok()) {
      state.SkipWithError(path.status().message().c_str());
      break;
    }
    output = std::filesystem::file_size(*path);
    std::filesystem::remove(*path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input));
  state.counters["ratio"] = double(output) / double(input);
  state.counters["check_s"] = check_s / double(state.iterations());
  state.counters["check_share"] = total_s > 0 ? check_s / total_s : 0;
  state.SetLabel(std::string(shape == kOrdered  ? "ordered"
                             : shape == kRandom ? "random"
                                                : "encrypted") +
                 (level == 0   ? ", stored"
                  : level == 1 ? ", quick deflate"
                               : ", deflate " + std::to_string(level)));
}
BENCHMARK(BM_SafetyCopy)
    ->ArgsProduct({{kOrdered, kRandom, kEncrypted}, {0, 1, 2, 3, 6}})
    ->ArgNames({"shape", "level"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int shape : {kOrdered, kRandom, kEncrypted}) {
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                ("pamiro-safety-bench-" +
                                 std::to_string(getpid()) + "-" +
                                 std::to_string(shape)));
  }
  return 0;
}
