// Table cipher speed: DecryptBytes over ledger record bodies and over one long
// buffer, and DecryptTableFile on a 1,000,000-record ledger-sized table (199
// MB), next to a plain copy of the same file through the same steps (blocks,
// flush, rename), which is the disk-bound floor the decryption should stay
// near.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/coding.h"
#include "engine/crypt/table_cipher.h"
#include "platform/file_system.h"

namespace pamiro::crypt {
namespace {

constexpr uint32_t kRecords = 1000000;
constexpr uint16_t kRecordLen =
    199;  // the ledger: 1 + 8 + 30 + 30 + 40 + 30 + 30 + 15 + 15
constexpr uint16_t kHeaderLen = 290;  // 8 fields

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

const Key& BenchKey() {
  static const Key key = DeriveKey("gagyebu7");
  return key;
}

// An encrypted ledger-sized table: a real header length and record length,
// printable record bodies, one record in nine deleted.
const std::string& EncryptedTable() {
  static const std::string table = [] {
    std::string t(kHeaderLen, '\0');
    t[0] = 0x06;
    EncodeLE32(reinterpret_cast<uint8_t*>(t.data()) + 4, kRecords);
    EncodeLE16(reinterpret_cast<uint8_t*>(t.data()) + 8, kHeaderLen);
    EncodeLE16(reinterpret_cast<uint8_t*>(t.data()) + 10, kRecordLen);
    t[kHeaderLen - 2] = 0x0D;
    t.reserve(size_t(kHeaderLen) + size_t(kRecords) * kRecordLen + 1);
    std::mt19937 rng(1);
    std::string rec(kRecordLen, ' ');
    for (uint32_t r = 0; r < kRecords; ++r) {
      rec[0] = r % 9 == 0 ? 'D' : 'E';
      for (size_t i = 1; i < rec.size(); ++i)
        rec[i] = char(0x20 + rng() % 0x5F);
      EncryptBytes(BenchKey(), reinterpret_cast<uint8_t*>(rec.data()) + 1,
                   kRecordLen - 1);
      t += rec;
    }
    t += '\x1A';
    return t;
  }();
  return table;
}

void WriteTable(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(EncryptedTable().data(), std::streamsize(EncryptedTable().size()));
}

void BM_DecryptBytesRecords(benchmark::State& state) {
  std::vector<uint8_t> bodies(size_t(kRecordLen - 1) * 5000, 0x41);
  for (auto _ : state) {
    for (size_t off = 0; off < bodies.size(); off += kRecordLen - 1) {
      DecryptBytes(BenchKey(), bodies.data() + off, kRecordLen - 1);
    }
    benchmark::DoNotOptimize(bodies.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bodies.size()));
}
BENCHMARK(BM_DecryptBytesRecords);

void BM_DecryptBytesLong(benchmark::State& state) {
  std::vector<uint8_t> buf(size_t(1) << 20, 0x41);
  for (auto _ : state) {
    DecryptBytes(BenchKey(), buf.data(), buf.size());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}
BENCHMARK(BM_DecryptBytesLong);

void BM_DecryptTableFile(benchmark::State& state) {
  const std::string path = TempPath("pamiro-crypt-bench.dbf");
  auto& fs = platform::FileSystem::Default();
  for (auto _ : state) {
    state.PauseTiming();
    WriteTable(path);
    state.ResumeTiming();
    Status s = DecryptTableFile(fs, path, BenchKey());
    if (!s.ok()) state.SkipWithError(s.ToString().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(EncryptedTable().size()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_DecryptTableFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The floor: the same file copied block by block into a file beside it,
// flushed, and renamed over the original, with no cipher work.
void BM_CopyTableFileBaseline(benchmark::State& state) {
  const std::string path = TempPath("pamiro-crypt-bench-copy.dbf");
  const std::string temp = path + ".tmp";
  auto& fs = platform::FileSystem::Default();
  std::vector<uint8_t> buf(size_t(4) << 20);
  for (auto _ : state) {
    state.PauseTiming();
    WriteTable(path);
    state.ResumeTiming();
    auto in =
        fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
    auto out = fs.Create(temp);
    if (!in.ok() || !out.ok()) {
      state.SkipWithError("open");
      break;
    }
    uint64_t off = 0;
    for (;;) {
      size_t got = 0;
      if (!(*in)->ReadAt(off, buf.data(), buf.size(), &got).ok() || got == 0)
        break;
      if (!(*out)->WriteAt(off, buf.data(), got).ok()) break;
      off += got;
    }
    if (!(*out)->Sync().ok()) state.SkipWithError("flushing the copy failed");
    out->reset();
    in->reset();
    if (!fs.Rename(temp, path).ok()) state.SkipWithError("the rename failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(EncryptedTable().size()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_CopyTableFileBaseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
}  // namespace pamiro::crypt

BENCHMARK_MAIN();
