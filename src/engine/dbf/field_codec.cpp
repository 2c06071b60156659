// Field text rules. Numbers are parsed by hand: this runs for every record of
// a bulk build, and the C library's conversions depend on the locale.
#include "engine/dbf/field_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/ascii.h"

namespace pamiro::engine {

std::optional<double> ParseNumericField(std::string_view raw) {
  size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  if (i == raw.size()) return std::nullopt;
  bool negative = false;
  if (raw[i] == '-' || raw[i] == '+') {
    negative = raw[i] == '-';
    ++i;
  }
  double value = 0;
  while (i < raw.size() && IsAsciiDigit(raw[i]))
    value = value * 10 + (raw[i++] - '0');
  if (i < raw.size() && raw[i] == '.') {
    ++i;
    double frac = 0;
    // Digits are summed as an integer first, so 0.01 reads as exactly 1/100.
    double digits = 0;
    double divisor = 1;
    while (i < raw.size() && IsAsciiDigit(raw[i])) {
      digits = digits * 10 + (raw[i++] - '0');
      divisor *= 10;
    }
    frac = digits / divisor;
    value += frac;
  }
  return negative ? -value : value;
}

double NumericFieldValue(std::string_view raw) {
  return ParseNumericField(raw).value_or(0.0);
}

std::string_view CharFieldText(std::string_view raw) {
  if (raw.empty()) return raw;
  const void* nul = std::memchr(raw.data(), '\0', raw.size());
  size_t end =
      nul ? size_t(static_cast<const char*>(nul) - raw.data()) : raw.size();
  // Trailing blanks go eight at a time first: most texts are short in wide
  // fields.
  constexpr uint64_t kEightBlanks = 0x2020202020202020ull;
  for (uint64_t word; end >= 8; end -= 8) {
    std::memcpy(&word, raw.data() + end - 8, 8);
    if (word != kEightBlanks) break;
  }
  while (end > 0 && raw[end - 1] == ' ') --end;
  return raw.substr(0, end);
}

void StoreCharField(std::string_view text, char* field, size_t width) {
  size_t n = std::min(text.size(), width);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', width - n);
}

}  // namespace pamiro::engine
