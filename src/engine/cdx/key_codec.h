// Key codecs: values to key bytes that sort, as unsigned bytes, like the
// values. Encoder and decoder side by side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pamiro::cdx {

// Numeric keys: the IEEE-754 double, big-endian, top bit flipped for values
// >= 0 (-0 counts as +0), all bits inverted for negative values. 8 bytes.
std::string EncodeNumericKey(double value);
double DecodeNumericKey(std::string_view key);  // REQUIRES: key.size() == 8

// Date keys: the Julian day number (0 for an empty date) as a numeric key.
std::string EncodeDateKey(int64_t julian_day);
int64_t DecodeDateKey(std::string_view key);

}  // namespace pamiro::cdx
