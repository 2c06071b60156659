// LargeArray across the size where its buffers start coming from the system:
// values survive every growth and a move, and Clear gives the memory back.
#include "engine/cdx/large_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace pamiro::cdx::testing {
namespace {

TEST(LargeArrayTest, ValuesSurviveGrowthPastLargeBlocksAndAMove) {
  LargeArray<uint64_t> a;
  constexpr size_t kValues = 3 << 20;  // 24 MB, grown from nothing
  for (size_t i = 0; i < kValues; ++i) a.PushBack(i * 2654435761u);
  uint64_t* tail = a.Extend(3);
  tail[0] = 1, tail[1] = 2, tail[2] = 3;
  ASSERT_EQ(a.size(), kValues + 3);
  LargeArray<uint64_t> b = std::move(a);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.data(), nullptr);
  for (size_t i = 0; i < kValues; ++i)
    ASSERT_EQ(b[i], i * 2654435761u) << "at " << i;
  EXPECT_EQ(b[kValues + 2], 3u);
  b.Reserve(b.capacity() + 1);  // one more copy, into a larger block
  EXPECT_EQ(b[kValues / 2], (kValues / 2) * 2654435761u);
  b.Clear();
  EXPECT_EQ(b.capacity(), 0u);
  EXPECT_EQ(b.data(), nullptr);
}

}  // namespace
}  // namespace pamiro::cdx::testing
