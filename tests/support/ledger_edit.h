// Edits of a plain DBF image for tests that need a ledger with a field the
// reference files lack: a descriptor is inserted before a given one, every
// record gains that field's bytes at the matching offset, and the header's
// lengths follow. Descriptor offsets (bytes 12-15) are renumbered.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/byte_patch.h"

namespace pamiro::testing {

// `width` may exceed 255 for a 'C' field: byte 17 then holds its high byte.
// `text(r)` gives record r's bytes of the new field (cut or blank-padded).
// REQUIRES: image's descriptors end with 0x0D at 32 + 32 * field count.
inline std::string WithField(const std::string& image, size_t before,
                             const std::string& name, char type, uint32_t width,
                             const std::function<std::string(size_t)>& text) {
  const uint32_t count = GetLE32(image, 4);
  const uint32_t hl = GetLE16(image, 8);
  const uint32_t rl = GetLE16(image, 10);
  size_t fields = 0;
  while (uint8_t(image[32 + 32 * fields]) != 0x0D) ++fields;
  std::string desc(32, '\0');
  desc.replace(0, name.size(), name);
  desc[11] = type;
  desc[16] = char(width & 0xFF);
  desc[17] = char(width >> 8);
  std::string out = image.substr(0, hl);
  out.insert(32 + 32 * before, desc);
  PutLE16(&out, 8, hl + 32);
  PutLE16(&out, 10, rl + width);
  uint32_t offset = 1, at_field = 1;
  for (size_t i = 0; i <= fields; ++i) {
    const size_t d = 32 + 32 * i;
    PutLE32(&out, d + 12, offset);
    uint32_t w = uint8_t(out[d + 16]);
    if (out[d + 11] == 'C') w += 256u * uint8_t(out[d + 17]);
    if (i == before) at_field = offset;
    offset += w;
  }
  for (uint32_t r = 0; r < count; ++r) {
    std::string rec = image.substr(hl + size_t(r) * rl, rl);
    std::string add = text(r);
    add.resize(width, ' ');
    rec.insert(at_field, add);
    out += rec;
  }
  out += image.substr(hl + size_t(count) * rl);  // the end marker
  return out;
}

}  // namespace pamiro::testing
