// The 1024-byte tag header (little-endian), the same layout for the directory
// at offset 0 and for every tag:
//   0  4  root node offset          14 1  options (0x01 unique, 0x08 FOR,
//   4  4  free-list head (offset 0)        0x20 compact, 0x40 compound, 0x80
//   directory) 8  4  update counter            15 1  signature (0x01)
//  12  2  key length                16 2  0x0400, 18 2  0x0200, 20 4 "RCHB"
//  (offset 0)
// 502  2  descending flag          504 2  FOR position in the pool, 506 2 its
// length 508  2  key position in the pool 510 2  key expression length (both
// with NUL) 512 512 expression pool: key expression, NUL, FOR expression, NUL.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"

namespace pamiro::cdx {

inline constexpr uint32_t kTagHeaderSize = 1024;
inline constexpr uint8_t kOptUnique = 0x01;
inline constexpr uint8_t kOptFor = 0x08;
inline constexpr uint8_t kOptCompact = 0x20;
inline constexpr uint8_t kOptCompound = 0x40;
inline constexpr uint8_t kOptDirectory = 0x80;

struct TagHeader {
  uint32_t root = 0;
  uint32_t free_head = 0;
  uint16_t key_len = 0;
  uint8_t options = kOptCompact | kOptCompound;
  bool descending = false;
  std::string key_expr;
  std::string for_expr;
};

// Checks the key length (1..240) and the expression pool's positions and
// lengths; does not check the root (the caller knows the file size).
Status DecodeTagHeader(const uint8_t* bytes, TagHeader* out);
// Writes all 1024 bytes. `directory` adds the marker of the header at offset 0.
void EncodeTagHeader(const TagHeader& header, bool directory, uint8_t* bytes);

}  // namespace pamiro::cdx
