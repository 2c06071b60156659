// Numeric and date key bytes against the reference table of values, and the
// byte order of encoded keys against the numeric order.
#include "engine/cdx/key_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/cdx/cdx_test_util.h"

namespace pamiro::cdx::testing {
namespace {

struct NumericCase {
  double value;
  const char* hex;
};

TEST(KeyCodecTest, NumericKeysHaveTheReferenceBytes) {
  const NumericCase cases[] = {
      {0, "8000000000000000"},   {-0.0, "8000000000000000"},
      {1, "bff0000000000000"},   {-1, "400fffffffffffff"},
      {0.5, "bfe0000000000000"}, {-123456.78, "3f01dbf3851eb851"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(EncodeNumericKey(c.value)), c.hex) << c.value;
    EXPECT_EQ(DecodeNumericKey(FromHex(c.hex)), c.value == 0 ? 0.0 : c.value)
        << c.hex;
  }
}

TEST(KeyCodecTest, DateKeysAreJulianDayNumbers) {
  EXPECT_EQ(ToHex(EncodeDateKey(2460370)), "c142c56900000000");  // 2024-02-29
  EXPECT_EQ(ToHex(EncodeDateKey(0)), "8000000000000000");        // empty date
  for (int64_t jd :
       {int64_t(0), int64_t(1721426), int64_t(2451545), int64_t(2460370)}) {
    EXPECT_EQ(DecodeDateKey(EncodeDateKey(jd)), jd);
  }
}

TEST(KeyCodecTest, ByteOrderIsNumericOrder) {
  std::vector<double> values = {
      -1e300, -99999999.99, -123456.78, -1, -0.5, -1e-300, 0,
      1e-300, 0.01,         0.5,        1,  255,  256,     1e300};
  for (size_t i = 1; i < values.size(); ++i) {
    EXPECT_LT(EncodeNumericKey(values[i - 1]), EncodeNumericKey(values[i]))
        << values[i - 1] << " < " << values[i];
  }
}

}  // namespace
}  // namespace pamiro::cdx::testing
