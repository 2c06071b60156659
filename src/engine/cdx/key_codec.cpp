// Numeric and date key codecs. A double is written big-endian and then
// transformed so that comparing the 8 bytes as unsigned bytes orders the values
// numerically: non-negative values get their sign bit set, negative values are
// inverted as a whole.
#include "engine/cdx/key_codec.h"

#include <bit>
#include <cmath>

namespace pamiro::cdx {

std::string EncodeNumericKey(double value) {
  if (value == 0.0) value = 0.0;  // -0 sorts with +0
  uint64_t bits = std::bit_cast<uint64_t>(value);
  if (bits >> 63) {
    bits = ~bits;
  } else {
    bits |= uint64_t{1} << 63;
  }
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[i] = static_cast<char>(bits >> (56 - 8 * i));
  return key;
}

double DecodeNumericKey(std::string_view key) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<uint8_t>(key[i]);
  if (bits >> 63) {
    bits &= ~(uint64_t{1} << 63);
  } else {
    bits = ~bits;
  }
  return std::bit_cast<double>(bits);
}

std::string EncodeDateKey(int64_t julian_day) {
  return EncodeNumericKey(static_cast<double>(julian_day));
}

int64_t DecodeDateKey(std::string_view key) {
  return static_cast<int64_t>(std::llround(DecodeNumericKey(key)));
}

}  // namespace pamiro::cdx
