// Shared helpers of the cipher tests: fixture paths, hex, the facts recorded
// from the other engine, and a DBF header view for building and checking
// tables at the byte level.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/coding.h"
#include "engine/crypt/table_cipher.h"
#include "support/hex.h"
#include "support/json_value.h"
#include "support/reference_facts.h"
#include "support/temp_dir.h"

namespace pamiro::crypt::testing {

using pamiro::testing::FixturePath;

using pamiro::testing::FromHex;
using pamiro::testing::ToHex;

// A key from hex; shorter keys are padded with 0x00, as passwords are.
inline Key KeyFromHex(std::string_view hex) {
  std::string bytes = FromHex(hex);
  if (bytes.size() > 8) throw std::runtime_error("a key has at most 8 bytes");
  Key k{};
  for (size_t i = 0; i < bytes.size(); ++i) k[i] = uint8_t(bytes[i]);
  return k;
}

// The "crypt" member of expected.json.
inline const pamiro::testing::JsonValue& CryptFacts() {
  static const pamiro::testing::JsonValue facts =
      pamiro::testing::ReferenceFacts()["crypt"];
  return facts;
}

// The layout fields of a table image's header.
struct Layout {
  uint32_t count;
  uint16_t header_len;
  uint16_t record_len;
};

inline Layout LayoutOf(const std::string& table) {
  const auto* p = reinterpret_cast<const uint8_t*>(table.data());
  return {DecodeLE32(p + 4), DecodeLE16(p + 8), DecodeLE16(p + 10)};
}

// Record r (0-based) of a table image.
inline std::string RecordOf(const std::string& table, uint32_t r) {
  Layout l = LayoutOf(table);
  return table.substr(size_t(l.header_len) + size_t(r) * l.record_len,
                      l.record_len);
}

// Encrypts a plain table image as the other engine does: version byte, flags
// ' '/'*' to 'E'/'D' and the record bodies. Records for which `keep_plain`
// answers true stay plain, as appended without a password.
template <typename KeepPlain>
std::string EncryptTableImage(const std::string& plain, const Key& key,
                              KeepPlain keep_plain) {
  std::string out = plain;
  Layout l = LayoutOf(plain);
  out[0] = char((uint8_t(out[0]) & 0xF0) | 0x06);
  for (uint32_t r = 0; r < l.count; ++r) {
    if (keep_plain(r)) continue;
    char* rec = out.data() + l.header_len + size_t(r) * l.record_len;
    rec[0] = rec[0] == '*' ? 'D' : 'E';
    EncryptBytes(key, reinterpret_cast<uint8_t*>(rec + 1), l.record_len - 1u);
  }
  return out;
}

inline std::string EncryptTableImage(const std::string& plain, const Key& key) {
  return EncryptTableImage(plain, key, [](uint32_t) { return false; });
}

}  // namespace pamiro::crypt::testing
