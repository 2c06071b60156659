// The 1024-byte tag header, the same for the directory at offset 0 and for
// every tag, decoded and encoded. Its byte layout is in page_layout.h.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"
#include "engine/cdx/page_layout.h"

namespace pamiro::cdx {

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
