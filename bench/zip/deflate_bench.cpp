// One core's deflate of 32 MiB in 1 MiB pieces, each primed with the 32 KiB
// before it (as the ZIP writer deflates each block): the quick deflate
// against zlib at level 1, on three shapes of table bytes:
//  - household: records whose fields repeat their neighbours' (dates rising,
//    a few hundred shops, a few dozen types);
//  - varied: dates in random order and many distinct amounts;
//  - noise: bytes that do not pack (an encrypted table that sampling let
//    through).
// Counters: bytes_per_second over the input, ratio = output / input.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "zip/quick_deflate.h"

namespace {

constexpr size_t kInput = size_t(32) << 20;
constexpr size_t kPiece = size_t(1) << 20;
constexpr size_t kWindow = size_t(1) << 15;

std::string Padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string Input(int shape) {
  std::mt19937 rng(unsigned(shape) + 5);
  std::string out;
  out.reserve(kInput + 256);
  for (uint32_t r = 0; out.size() < kInput; ++r) {
    if (shape == 2) {
      out += char(rng());
      continue;
    }
    const uint32_t day = shape == 0 ? r / 40 : uint32_t(rng() % 12000);
    char date[9];
    std::snprintf(date, sizeof date, "%04u%02u%02u", 1990 + day / 336,
                  1 + day / 28 % 12, 1 + day % 28);
    const int type = int(rng() % 40);
    out += ' ';
    out += date;
    out += Padded("\xB0\xC5\xB7\xA1\xC3\xB3" + std::to_string(rng() % 700), 30);
    out += Padded("\xC1\xBE\xB7\xF9" + std::to_string(type), 30);
    out += Padded("\xB3\xBB\xBF\xEB" + std::to_string(type * 100 + rng() % 80),
                  40);
    out += Padded("\xBB\xF3\xC5\xC2" + std::to_string(rng() % 12), 30);
    out += Padded("\xB4\xA9\xB1\xB8" + std::to_string(rng() % 5), 30);
    char amounts[31];
    const uint32_t limit = shape == 0 ? 90000 : 900000000;
    std::snprintf(amounts, sizeof amounts, "%15u%15u", unsigned(rng() % limit),
                  unsigned(rng() % limit));
    out += amounts;
  }
  out.resize(kInput);
  return out;
}

size_t ZlibPiece(const uint8_t* in, size_t start, size_t end, bool last,
                 std::vector<uint8_t>* out) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const size_t dict = std::min(start, kWindow);
  if (dict > 0) deflateSetDictionary(&z, in + start - dict, uInt(dict));
  out->resize(deflateBound(&z, uLong(end - start)) + 64);
  z.next_in = const_cast<Bytef*>(in + start);
  z.avail_in = uInt(end - start);
  z.next_out = out->data();
  z.avail_out = uInt(out->size());
  deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const size_t n = out->size() - z.avail_out;
  deflateEnd(&z);
  return n;
}

// Args: shape (0 household, 1 varied, 2 noise), method (0 quick, 1 zlib 1).
void BM_DeflatePieces(benchmark::State& state) {
  const std::string input = Input(int(state.range(0)));
  const bool quick = state.range(1) == 0;
  const auto* in = reinterpret_cast<const uint8_t*>(input.data());
  std::vector<uint8_t> out;
  size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for (size_t start = 0; start < kInput; start += kPiece) {
      const size_t end = std::min(kInput, start + kPiece);
      out.clear();
      if (quick) {
        pamiro::zip::QuickDeflate(in, start, end, end == kInput, &out);
        packed += out.size();
      } else {
        packed += ZlibPiece(in, start, end, end == kInput, &out);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kInput));
  state.counters["ratio"] = double(packed) / double(kInput);
}
BENCHMARK(BM_DeflatePieces)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"shape", "zlib"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
