// The field text rules read words at a time; these tests hold them to the
// plain byte-by-byte reading of the same rules, over fields of every width and
// of the bytes that decide them (blanks, NULs, digits, signs, points).
#include "engine/dbf/field_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pamiro::engine {
namespace {

std::string_view PlainCharFieldText(std::string_view raw) {
  size_t end = raw.find('\0');
  if (end == std::string_view::npos) end = raw.size();
  while (end > 0 && raw[end - 1] == ' ') --end;
  return raw.substr(0, end);
}

std::optional<double> PlainParseNumeric(std::string_view raw) {
  size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  if (i == raw.size()) return std::nullopt;
  const bool negative = raw[i] == '-';
  if (raw[i] == '-' || raw[i] == '+') ++i;
  double value = 0;
  while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9')
    value = value * 10 + (raw[i++] - '0');
  if (i < raw.size() && raw[i] == '.') {
    ++i;
    double digits = 0, divisor = 1;
    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') {
      digits = digits * 10 + (raw[i++] - '0');
      divisor *= 10;
    }
    value += digits / divisor;
  }
  return negative ? -value : value;
}

TEST(FieldCodec, CharFieldTextCases) {
  const struct {
    std::string raw;
    std::string text;
  } cases[] = {
      {"", ""},
      {std::string(40, ' '), ""},
      {"abc" + std::string(37, ' '), "abc"},
      {"abcdefgh" + std::string(8, ' '), "abcdefgh"},
      {"  lead  ", "  lead"},
      {std::string("ab\0cd   ", 8), "ab"},
      {std::string("ab  \0cd", 7), "ab"},  // blanks before the NUL go too
      {std::string("\0abc", 4), ""},
      {std::string("0123456789abcdef\0", 17), "0123456789abcdef"},
      {"tab\t   ", "tab\t"},  // only blanks are trimmed
      {"\xB0\xA1\xB0\xA2" + std::string(26, ' '), "\xB0\xA1\xB0\xA2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CharFieldText(c.raw), c.text) << testing::PrintToString(c.raw);
}

// Random fields inside a larger buffer, so that a read past the field's end
// would be seen by the sanitizers and could change the answer.
TEST(FieldCodec, WordwiseReadingsMatchThePlainOnes) {
  std::mt19937 rng(5);
  const char text_bytes[] = {' ', ' ', ' ', 'a', '\0', '\xB0', '\t', 'z'};
  const char number_bytes[] = {' ', ' ', ' ', ' ', '1', '9', '0',
                               '-', '+', '.', '*', 'x', '\0'};
  for (int round = 0; round < 20000; ++round) {
    const size_t width = rng() % 41;
    std::string buffer(width + 16, '#');
    const size_t at = rng() % 8;
    const bool number = round % 2 == 1;
    // Runs of blanks as real fields have them: before a number, after a
    // text.
    const size_t run = width == 0 ? 0 : rng() % (width + 1);
    for (size_t i = 0; i < width; ++i) {
      const bool blank = number ? i < run : i >= width - run;
      buffer[at + i] = blank    ? ' '
                       : number ? number_bytes[rng() % sizeof number_bytes]
                                : text_bytes[rng() % sizeof text_bytes];
    }
    const std::string_view raw(buffer.data() + at, width);
    if (number) {
      EXPECT_EQ(ParseNumericField(raw), PlainParseNumeric(raw))
          << testing::PrintToString(std::string(raw));
    } else {
      const std::string_view got = CharFieldText(raw);
      EXPECT_EQ(got, PlainCharFieldText(raw))
          << testing::PrintToString(std::string(raw));
      EXPECT_EQ(got.data(), raw.data());  // a view of the field itself
    }
  }
}

}  // namespace
}  // namespace pamiro::engine
