// The quick deflate: pieces made one after the other, each primed with the
// bytes before it, join into one raw deflate stream that zlib inflates back
// to the input, for every kind of input and every cut; long runs, matches that
// reach back across a cut and input that does not pack at all (stored)
// included.
#include "zip/quick_deflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/raw_inflate.h"

namespace pamiro::zip {
namespace {

std::string Inflate(const std::vector<uint8_t>& stream) {
  return testing::InflateRaw(stream.data(), stream.size());
}

// The stream of `input` made in pieces of `piece` bytes.
std::vector<uint8_t> InPieces(const std::string& input, size_t piece) {
  const auto* in = reinterpret_cast<const uint8_t*>(input.data());
  std::vector<uint8_t> stream;
  size_t start = 0;
  do {
    const size_t end = std::min(input.size(), start + piece);
    QuickDeflate(in, start, end, end == input.size(), &stream);
    start = end;
  } while (start < input.size());
  return stream;
}

std::string Shape(int shape, size_t n) {
  std::mt19937 rng(unsigned(shape) + 3);
  std::string s;
  switch (shape) {
    case 0:  // table records
      while (s.size() < n) {
        std::string rec = " 2024" + std::to_string(1000 + rng() % 9000);
        rec += "\xB0\xC5\xB7\xA1\xC3\xB3" + std::to_string(rng() % 700);
        rec.resize(60, ' ');
        rec += std::to_string(rng() % 100000);
        rec.resize(100, ' ');
        s += rec;
      }
      break;
    case 1:  // noise
      for (size_t i = 0; i < n; ++i) s += char(rng());
      break;
    case 2:  // one byte over and over: the longest matches, distance 1
      s.assign(n, ' ');
      break;
    case 3:  // a few letters: short matches at every distance
      for (size_t i = 0; i < n; ++i) s += char('a' + rng() % 3);
      break;
    case 4:  // a block of noise repeated far back, near the window's edge
      for (size_t i = 0; i < 32760; ++i) s += char(rng());
      while (s.size() < n)
        s += s.substr(0, std::min<size_t>(40000, n - s.size()));
      break;
  }
  s.resize(n);
  return s;
}

TEST(QuickDeflateTest, PiecesInflateBackToTheInput) {
  for (int shape = 0; shape < 5; ++shape) {
    for (size_t n : {size_t(0), size_t(1), size_t(5), size_t(300000)}) {
      for (size_t piece : {size_t(1), size_t(4096), size_t(65536), n + 1}) {
        if (piece == 1 && n > 5) continue;
        SCOPED_TRACE("shape " + std::to_string(shape) + ", " +
                     std::to_string(n) + " bytes in pieces of " +
                     std::to_string(piece));
        const std::string input = Shape(shape, n);
        EXPECT_EQ(Inflate(InPieces(input, piece)), input);
      }
    }
  }
}

TEST(QuickDeflateTest, TablesPackAndNoiseGoesOutStored) {
  const std::string records = Shape(0, 1 << 20);
  EXPECT_LT(InPieces(records, 1 << 20).size(), records.size() / 3);
  // Stored blocks of at most 65,535 bytes, five bytes of header each.
  const std::string noise = Shape(1, 1 << 20);
  EXPECT_EQ(InPieces(noise, 1 << 20).size(),
            noise.size() + 5 * ((noise.size() + 65534) / 65535));
}

}  // namespace
}  // namespace pamiro::zip
