// The block-wise deflate, with zlib or the quick deflate: whatever the block
// size, the number of helper threads and the size of the reads, the stream is
// the same bytes and inflates back to the input with the right CRC; a failed
// read ends it cleanly.
#include "zip/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "support/raw_inflate.h"
#include "zip/deflate_inputs.h"

namespace pamiro::zip {
namespace {

using testing::Noise;
using testing::Records;

ParallelDeflate::ReadInput ReaderOf(const std::string& input) {
  return [&input](uint64_t offset, uint8_t* out, size_t n) {
    EXPECT_LE(offset + n, input.size());
    input.copy(reinterpret_cast<char*>(out), n, size_t(offset));
    return Status::OK();
  };
}

// The whole stream, read `piece` bytes at a time.
std::string Drain(ParallelDeflate& d, size_t piece) {
  std::string stream;
  std::vector<uint8_t> buf(piece);
  for (;;) {
    Result<size_t> n = d.Read(buf.data(), buf.size());
    EXPECT_TRUE(n.ok()) << n.status().ToString();
    if (!n.ok() || *n == 0) break;
    stream.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  return stream;
}

std::string Inflate(const std::string& stream) {
  return testing::InflateRaw(stream.data(), stream.size());
}

uint32_t Crc(const std::string& s) {
  return uint32_t(
      crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

TEST(ParallelDeflateTest, InflatesBackToTheInputWhateverTheSplit) {
  constexpr size_t kBlock = 4096;
  struct Case {
    const char* what;
    std::string input;
    size_t block;
  } cases[] = {
      {"empty", "", kBlock},
      {"one byte", "x", kBlock},
      {"under a block", Records(1000), kBlock},
      {"one block less a byte", Records(kBlock - 1), kBlock},
      {"exactly one block", Records(kBlock), kBlock},
      {"one block and a byte", Records(kBlock + 1), kBlock},
      {"many blocks", Records(40 * kBlock + 17), kBlock},
      // Blocks far smaller than deflate's 32 KiB reach: the dictionary spans
      // several earlier blocks.
      {"tiny blocks", Records(100'000), 1000},
      {"noise", Noise(9 * kBlock + 5), kBlock},
      {"default blocks", Records(3'300'000), size_t(1) << 20},
  };
  for (const Case& c : cases) {
    for (bool quick : {false, true}) {
      std::string first;
      for (int helpers : {0, 1, 3}) {
        for (size_t piece : {size_t(1) << 16, size_t(7)}) {
          if (piece == 7 && c.input.size() > 200'000) continue;
          SCOPED_TRACE(std::string(c.what) + (quick ? ", quick" : ", zlib") +
                       ", helpers " + std::to_string(helpers) + ", reads of " +
                       std::to_string(piece));
          ParallelDeflate d(c.input.size(), ReaderOf(c.input),
                            {1, c.block, helpers, quick});
          EXPECT_EQ(d.helpers(), helpers);
          const std::string stream = Drain(d, piece);
          EXPECT_EQ(d.crc(), Crc(c.input));
          EXPECT_TRUE(Inflate(stream) == c.input);
          // The stream depends on the input and the block size alone.
          if (first.empty()) first = stream;
          EXPECT_TRUE(stream == first);
          // After the end, the end again.
          uint8_t byte;
          Result<size_t> more = d.Read(&byte, 1);
          ASSERT_TRUE(more.ok());
          EXPECT_EQ(*more, 0u);
        }
      }
    }
  }
}

TEST(ParallelDeflateTest, PacksAlmostAsWellAsOnePass) {
  const std::string input = Records(3'000'000);
  for (int level : {1, 6}) {
    SCOPED_TRACE(level);
    ParallelDeflate d(input.size(), ReaderOf(input), {level, 4096, 1});
    const size_t blocks = Drain(d, 1 << 16).size();
    std::vector<Bytef> whole(compressBound(uLong(input.size())));
    uLongf whole_len = uLongf(whole.size());
    ASSERT_EQ(compress2(whole.data(), &whole_len,
                        reinterpret_cast<const Bytef*>(input.data()),
                        uLong(input.size()), level),
              Z_OK);
    // Blocks of 4 KiB, each with its flush marker, still pack within 4% of
    // one pass (about 2% at level 1, 3% at level 6); started cold, without
    // the 32 KiB before them, they lose 5% and 12%.
    EXPECT_LT(double(blocks), 1.04 * double(whole_len))
        << double(blocks) / double(whole_len);
  }
}

TEST(ParallelDeflateTest, AFailedReadEndsTheStreamWithItsError) {
  const std::string input = Records(20 * 4096);
  for (int helpers : {0, 1, 3}) {
    for (uint64_t bad_block : {0, 1, 7, 19}) {
      SCOPED_TRACE("helpers " + std::to_string(helpers) + ", bad block " +
                   std::to_string(bad_block));
      int reads = 0;
      ParallelDeflate d(input.size(),
                        [&](uint64_t offset, uint8_t* out, size_t n) {
                          ++reads;
                          if (offset == bad_block * 4096)
                            return Status::IOError("bad disk");
                          input.copy(reinterpret_cast<char*>(out), n,
                                     size_t(offset));
                          return Status::OK();
                        },
                        {1, 4096, helpers});
      std::vector<uint8_t> buf(1 << 16);
      Result<size_t> n = size_t(0);
      size_t got = 0;
      do {
        n = d.Read(buf.data(), buf.size());
        if (n.ok()) got += *n;
      } while (n.ok() && *n > 0);
      ASSERT_FALSE(n.ok());
      EXPECT_EQ(n.status().message(), "bad disk");
      EXPECT_EQ(n.status().code(), Status::Code::kIOError);
      // Nothing past the bad block was handed out, and nothing is read again.
      EXPECT_LE(got, size_t(bad_block) * 4096);
      const int reads_then = reads;
      Result<size_t> again = d.Read(buf.data(), buf.size());
      EXPECT_FALSE(again.ok());
      EXPECT_EQ(reads, reads_then);
    }
  }
}

}  // namespace
}  // namespace pamiro::zip
