// One core's deflate of 32 MiB in 1 MiB pieces, each primed with the 32 KiB
// before it (as the ZIP writer deflates each block): the quick deflate
// against zlib at level 1, on three shapes of table bytes:
//  - household: records whose fields repeat their neighbours' (dates rising,
//    a few hundred shops, a few dozen types);
//  - varied: dates in random order and many distinct amounts;
//  - noise: bytes that do not pack (an encrypted table that sampling let
//    through).
// Counters: bytes_per_second over the input, ratio = output / input.
//
// Where the maintained encoders are installed (Debian libdeflate-dev,
// libisal-dev), they run the same pieces for comparison: ISA-L's igzip at its
// level 1, each piece primed and sync-flushed as ours are; libdeflate at
// its level 1 with each piece a stream of its own, since it takes no preset
// dictionary and always ends on a final block (its pieces cannot be joined into
// one stream). Every joinable method's stream is inflated once and compared
// with the input before it is timed.
#include <benchmark/benchmark.h>
#include <zlib.h>
#if PAMIRO_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif
#if PAMIRO_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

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

#if PAMIRO_BENCH_ISAL
size_t IsalPiece(const uint8_t* in, size_t start, size_t end, bool last,
                 std::vector<uint8_t>* out) {
  static std::vector<uint8_t> level_buf(ISAL_DEF_LVL1_DEFAULT);
  isal_zstream z;
  isal_deflate_init(&z);
  z.level = 1;
  z.level_buf = level_buf.data();
  z.level_buf_size = uint32_t(level_buf.size());
  z.flush = SYNC_FLUSH;
  z.end_of_stream = last ? 1 : 0;
  const size_t dict = std::min(start, kWindow);
  if (dict > 0)
    isal_deflate_set_dict(&z, const_cast<uint8_t*>(in + start - dict),
                          uint32_t(dict));
  out->resize(compressBound(uLong(end - start)) + 64);
  z.next_in = const_cast<uint8_t*>(in + start);
  z.avail_in = uint32_t(end - start);
  z.next_out = out->data();
  z.avail_out = uint32_t(out->size());
  if (isal_deflate(&z) != COMP_OK || z.avail_in != 0) return 0;
  if (last && z.internal_state.state != ZSTATE_END) return 0;
  return out->size() - z.avail_out;
}
#endif

#if PAMIRO_BENCH_LIBDEFLATE
size_t LibdeflatePiece(const uint8_t* in, size_t start, size_t end,
                       std::vector<uint8_t>* out) {
  static libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  out->resize(libdeflate_deflate_compress_bound(c, end - start));
  return libdeflate_deflate_compress(c, in + start, end - start, out->data(),
                                     out->size());
}
#endif

enum Method { kQuick, kZlib1, kIsal1, kLibdeflate1 };

// Deflates in[start, end) by `method` into *out and returns its size.
size_t Piece(Method method, const uint8_t* in, size_t start, size_t end,
             std::vector<uint8_t>* out) {
  const bool last = end == kInput;
  switch (method) {
    case kQuick:
      out->clear();
      pamiro::zip::QuickDeflate(in, start, end, last, out);
      return out->size();
    case kZlib1:
      return ZlibPiece(in, start, end, last, out);
#if PAMIRO_BENCH_ISAL
    case kIsal1:
      return IsalPiece(in, start, end, last, out);
#endif
#if PAMIRO_BENCH_LIBDEFLATE
    case kLibdeflate1:
      return LibdeflatePiece(in, start, end, out);
#endif
    default:
      return 0;
  }
}

// Whether the pieces of `method`, joined, inflate back to `input`.
bool JoinsToInput(Method method, const std::string& input) {
  if (method == kLibdeflate1) return true;  // not joinable; see the top
  const auto* in = reinterpret_cast<const uint8_t*>(input.data());
  std::vector<uint8_t> stream, piece;
  for (size_t start = 0; start < kInput; start += kPiece) {
    const size_t n =
        Piece(method, in, start, std::min(kInput, start + kPiece), &piece);
    stream.insert(stream.end(), piece.begin(), piece.begin() + long(n));
  }
  z_stream z{};
  inflateInit2(&z, -15);
  std::string back(kInput + 1, '\0');
  z.next_in = stream.data();
  z.avail_in = uInt(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(back.data());
  z.avail_out = uInt(back.size());
  const int rc = inflate(&z, Z_FINISH);
  back.resize(back.size() - z.avail_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END && back == input;
}

// Args: shape (0 household, 1 varied, 2 noise), method (Method).
void BM_DeflatePieces(benchmark::State& state) {
  const std::string input = Input(int(state.range(0)));
  const auto method = Method(state.range(1));
  if (!JoinsToInput(method, input)) {
    state.SkipWithError("the stream does not inflate back to the input");
    return;
  }
  const auto* in = reinterpret_cast<const uint8_t*>(input.data());
  std::vector<uint8_t> out;
  size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for (size_t start = 0; start < kInput; start += kPiece)
      packed +=
          Piece(method, in, start, std::min(kInput, start + kPiece), &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kInput));
  state.counters["ratio"] = double(packed) / double(kInput);
}
BENCHMARK(BM_DeflatePieces)
    ->ArgsProduct({{0, 1, 2},
                   {kQuick, kZlib1
#if PAMIRO_BENCH_ISAL
                    ,
                    kIsal1
#endif
#if PAMIRO_BENCH_LIBDEFLATE
                    ,
                    kLibdeflate1
#endif
                   }})
    ->ArgNames({"shape", "method"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
