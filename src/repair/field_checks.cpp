#include "repair/field_checks.h"

#include <array>

#include "repair/date_rule.h"

namespace pamiro::repair {
namespace {

struct ByteClasses {
  std::array<bool, 256> numeric{};
  std::array<bool, 256> readable{};
  ByteClasses() {
    for (int b = 0; b < 256; ++b) {
      numeric[b] = b == ' ' || b == '-' || b == '.' || (b >= '0' && b <= '9');
      readable[b] = (b >= 0x20 && b <= 0x82) || (b >= 0xA1 && b <= 0xFE);
    }
  }
};

const ByteClasses& Classes() {
  static const ByteClasses classes;
  return classes;
}

bool AllIn(const std::array<bool, 256>& set, std::string_view bytes) {
  for (unsigned char b : bytes) {
    if (!set[b]) return false;
  }
  return true;
}

}  // namespace

bool IsReadableByte(uint8_t b) { return Classes().readable[b]; }

Verdict CheckField(uint8_t type, std::string_view bytes, const DateConvention& convention,
                   int current_year) {
  switch (type) {
    case 'N': return AllIn(Classes().numeric, bytes) ? Verdict::kPasses : Verdict::kFails;
    case 'C': return AllIn(Classes().readable, bytes) ? Verdict::kPasses : Verdict::kFails;
    case 'D':
      return DateFieldPasses(bytes, convention, current_year) ? Verdict::kPasses : Verdict::kFails;
    default: return Verdict::kNotTested;
  }
}

std::string ReplacementFor(uint8_t type, size_t width) {
  std::string out(width, ' ');
  if (type == 'N') {
    // "-1" in the last two bytes; a one-byte field keeps only its "1".
    if (width >= 1) out[width - 1] = '1';
    if (width >= 2) out[width - 2] = '-';
  } else if (type == 'C') {
    for (size_t i = 0; i < width && i < 3; ++i) out[i] = '?';
  }
  return out;
}

}  // namespace pamiro::repair
