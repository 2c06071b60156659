// Field text rules. Numbers are parsed by hand: this runs for every record of
// a bulk build, and the C library's conversions depend on the locale.
#include "engine/dbf/field_codec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/ascii.h"

namespace pamiro::engine {

namespace {

constexpr uint64_t kEightBlanks = 0x2020202020202020ull;

// Words are read as they lie in memory: byte i of a word is its i-th lowest.
static_assert(std::endian::native == std::endian::little);

// The bytes below `n` (< 8) of a word.
constexpr uint64_t LowBytes(size_t n) { return (uint64_t{1} << (8 * n)) - 1; }

// The length of bytes[0, end) without its trailing blanks, read a word at a
// time from the end: most texts are short in wide fields. `size` (>= end) is
// how far the bytes may be read.
[[gnu::always_inline]] inline size_t WithoutTrailingBlanks(const char* bytes,
                                                           size_t end,
                                                           size_t size) {
  uint64_t word;
  for (; end >= 8; end -= 8) {
    std::memcpy(&word, bytes + end - 8, 8);
    const uint64_t other = word ^ kEightBlanks;  // 0 where a byte is a blank
    if (other != 0) return end - size_t(std::countl_zero(other)) / 8;
  }
  if (end == 0 || size < 8) {
    while (end > 0 && bytes[end - 1] == ' ') --end;
    return end;
  }
  std::memcpy(&word, bytes, 8);
  const uint64_t other = (word ^ kEightBlanks) & LowBytes(end);
  return other == 0 ? 0 : 8 - size_t(std::countl_zero(other)) / 8;
}

// The offset of the first NUL among bytes[0, end), or end; a word at a time.
// The lowest flagged byte of a word is its first zero (only the bytes above a
// zero can be flagged falsely). `size` (>= end) is how far the bytes may be
// read.
[[gnu::always_inline]] inline size_t FirstNul(const char* bytes, size_t end,
                                              size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  auto zero_flags = [](uint64_t word) {
    return (word - kOnes) & ~word & kHighs;
  };
  size_t at = 0;
  uint64_t word;
  for (; at + 8 <= end; at += 8) {
    std::memcpy(&word, bytes + at, 8);
    if (const uint64_t flags = zero_flags(word))
      return at + size_t(std::countr_zero(flags)) / 8;
  }
  if (at == end) return end;
  if (at + 8 <= size) {
    // The rest in one word read past it, the bytes past `end` masked off.
    std::memcpy(&word, bytes + at, 8);
    const uint64_t flags = zero_flags(word) & LowBytes(end - at);
    return flags == 0 ? end : at + size_t(std::countr_zero(flags)) / 8;
  }
  while (at < end && bytes[at] != '\0') ++at;
  return at;
}

}  // namespace

std::optional<double> ParseNumericField(std::string_view raw) {
  size_t i = 0;
  // Amounts stand right-aligned in wide fields: blanks go eight at a time.
  for (uint64_t word; i + 8 <= raw.size(); i += 8) {
    std::memcpy(&word, raw.data() + i, 8);
    if (word != kEightBlanks) break;
  }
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

std::string_view WithoutTrailingBlanks(std::string_view text) {
  return text.substr(
      0, WithoutTrailingBlanks(text.data(), text.size(), text.size()));
}

std::string_view CharFieldText(std::string_view raw) {
  // The trailing blanks go first: a NUL can only lie before them, so the
  // search for one covers the text alone.
  size_t end = WithoutTrailingBlanks(raw.data(), raw.size(), raw.size());
  const size_t nul = FirstNul(raw.data(), end, raw.size());
  if (nul < end) end = WithoutTrailingBlanks(raw.data(), nul, raw.size());
  return raw.substr(0, end);
}

void StoreCharField(std::string_view text, char* field, size_t width) {
  size_t n = std::min(text.size(), width);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', width - n);
}

}  // namespace pamiro::engine
