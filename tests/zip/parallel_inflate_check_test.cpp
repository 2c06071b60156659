// The parallel check of a block-wise deflate stream: a stream as
// ParallelDeflate makes it (quick deflate or zlib, records or noise, one block
// or many) passes with any number of threads, and each way a stream, its block
// list or its source can disagree is caught.
#include "zip/parallel_inflate_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zip/deflate_inputs.h"

namespace pamiro::zip {
namespace {

using testing::Noise;
using testing::Records;

ParallelDeflate::ReadInput ReaderOf(const std::string& input) {
  return [&input](uint64_t offset, uint8_t* out, size_t n) {
    if (offset + n > input.size()) return Status::IOError("past the end");
    input.copy(reinterpret_cast<char*>(out), n, size_t(offset));
    return Status::OK();
  };
}

struct Made {
  std::string stream;
  std::vector<DeflatedBlock> blocks;
};

Made Deflate(const std::string& input, bool quick, int level) {
  ParallelDeflate::Options options;
  options.quick = quick;
  options.level = level;
  options.block_size = 64 << 10;
  ParallelDeflate d(input.size(), ReaderOf(input), options);
  Made made;
  std::vector<uint8_t> buf(10000);
  for (;;) {
    Result<size_t> n = d.Read(buf.data(), buf.size());
    EXPECT_TRUE(n.ok());
    if (!n.ok() || *n == 0) break;
    made.stream.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  made.blocks = d.blocks();
  return made;
}

// The stream handed out in reads of at most `piece` bytes.
ReadStream StreamOf(const std::string& stream, size_t piece = 7000) {
  auto pos = std::make_shared<size_t>(0);
  return [&stream, pos, piece](uint8_t* out, size_t n) -> Result<size_t> {
    const size_t k = std::min({n, piece, stream.size() - *pos});
    stream.copy(reinterpret_cast<char*>(out), k, *pos);
    *pos += k;
    return k;
  };
}

struct SoundCase {
  const char* name;
  bool quick;
  int level;
  bool noise;
  size_t size;
};

class SoundStream : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundStream, PassesWithAnyNumberOfThreads) {
  const SoundCase& c = GetParam();
  const std::string input = c.noise ? Noise(c.size) : Records(c.size);
  const Made made = Deflate(input, c.quick, c.level);
  ASSERT_EQ(made.blocks.size(), (c.size + (64 << 10) - 1) / (64 << 10));
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    Status s = InflateBlocksInParallel(made.blocks, StreamOf(made.stream),
                                       ReaderOf(input), threads);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SoundStream,
    ::testing::Values(SoundCase{"quick_records", true, 1, false, 1'000'000},
                      SoundCase{"quick_noise", true, 1, true, 300'000},
                      SoundCase{"zlib1_records", false, 1, false, 1'000'000},
                      SoundCase{"zlib6_records", false, 6, false, 700'000},
                      SoundCase{"zlib6_noise", false, 6, true, 200'000},
                      SoundCase{"one_short_block", true, 1, false, 5'000}),
    [](const auto& info) { return std::string(info.param.name); });

// Each disagreement, made on a sound stream of 20 blocks.
struct Damage {
  const char* name;
  std::function<void(std::string& stream, std::vector<DeflatedBlock>& blocks,
                     std::string& source)>
      apply;
};

class DamagedStream : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedStream, IsCaught) {
  std::string input = Records(20 * (64 << 10) - 999);
  Made made = Deflate(input, true, 1);
  GetParam().apply(made.stream, made.blocks, input);
  Status s = InflateBlocksInParallel(made.blocks, StreamOf(made.stream),
                                     ReaderOf(input), 3);
  EXPECT_FALSE(s.ok());
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedStream,
    ::testing::Values(
        Damage{"a_byte_of_block_7_flipped",
               [](std::string& s, auto& b, std::string&) {
                 s[size_t(b[6].stream_end) + 100] ^= 0x20;
               }},
        Damage{"a_byte_of_the_last_block_flipped",
               [](std::string& s, auto& b, std::string&) {
                 s[size_t(b[18].stream_end) + 50] ^= 0x01;
               }},
        Damage{"a_cut_moved_one_byte_on",
               [](std::string&, auto& b, std::string&) { ++b[4].stream_end; }},
        Damage{"two_blocks_listed_as_one",
               [](std::string&, auto& b, std::string&) {
                 b[3].size += b[4].size;
                 b.erase(b.begin() + 4);
               }},
        Damage{"a_block_crc_wrong",
               [](std::string&, auto& b, std::string&) { b[9].crc ^= 1; }},
        Damage{"a_block_size_wrong",
               [](std::string&, auto& b, std::string&) { --b[9].size; }},
        Damage{"the_source_changed_under_a_dictionary",
               [](std::string&, auto& b, std::string& src) {
                 // The last bytes before block 12: only its dictionary sees
                 // them, so only a block that reaches back into them fails.
                 for (size_t i = 1; i <= 4096; ++i)
                   src[12 * (64 << 10) - i] = '#';
                 (void)b;
               }},
        Damage{"bytes_after_the_stream",
               [](std::string& s, auto&, std::string&) { s += "PK"; }},
        Damage{"the_stream_cut_short",
               [](std::string& s, auto&, std::string&) {
                 s.resize(s.size() - 10);
               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pamiro::zip
