// Builds the bytes of a small DBF table for tests that work below the engine:
// a 32-byte header, 32-byte descriptors, the 0x0D terminator, fixed-length
// records and the 0x1A end marker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pamiro::testing {

struct ImageField {
  std::string name;
  char type;
  uint8_t width;
};

inline std::string DbfImage(const std::vector<ImageField>& fields,
                            const std::vector<std::string>& records) {
  size_t record_len = 1;
  for (const auto& f : fields) record_len += f.width;
  const size_t header_len = 32 + 32 * fields.size() + 2;
  std::string out(header_len, '\0');
  out[0] = 0x03;
  out[1] = 126;
  out[2] = 12;
  out[3] = 15;
  auto put32 = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i));
  };
  auto put16 = [&out](size_t at, uint16_t v) {
    out[at] = char(v);
    out[at + 1] = char(v >> 8);
  };
  put32(4, uint32_t(records.size()));
  put16(8, uint16_t(header_len));
  put16(10, uint16_t(record_len));
  size_t offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t d = 32 + 32 * i;
    out.replace(d, fields[i].name.size(), fields[i].name);
    out[d + 11] = fields[i].type;
    put32(d + 12, uint32_t(offset));
    out[d + 16] = char(fields[i].width);
    offset += fields[i].width;
  }
  out[32 + 32 * fields.size()] = 0x0D;
  for (const auto& r : records) {
    std::string rec = r;
    rec.resize(record_len, ' ');
    out += rec;
  }
  out += '\x1A';
  return out;
}

}  // namespace pamiro::testing
