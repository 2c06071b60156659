// Reads and writes of little- and big-endian integers in a byte image held in
// a string, for tests that damage a table or an index at a known offset. The
// byte order is common/coding.h's, so a test patches as the readers decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/coding.h"

namespace pamiro::testing {

// Each reads or writes the bytes at `at`, which must lie inside the image.
inline uint16_t GetLE16(const std::string& image, size_t at) {
  return DecodeLE16(reinterpret_cast<const uint8_t*>(image.data()) + at);
}
inline uint32_t GetLE32(const std::string& image, size_t at) {
  return DecodeLE32(reinterpret_cast<const uint8_t*>(image.data()) + at);
}
inline void PutLE16(std::string* image, size_t at, uint16_t v) {
  EncodeLE16(reinterpret_cast<uint8_t*>(image->data()) + at, v);
}
inline void PutLE32(std::string* image, size_t at, uint32_t v) {
  EncodeLE32(reinterpret_cast<uint8_t*>(image->data()) + at, v);
}
inline void PutBE32(std::string* image, size_t at, uint32_t v) {
  EncodeBE32(reinterpret_cast<uint8_t*>(image->data()) + at, v);
}

}  // namespace pamiro::testing
