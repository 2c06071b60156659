// The ASCII helpers over every byte value: only the 52 ASCII letters change
// case, and no byte of 0x80 or more (cp949 text) is classed as anything.
#include "common/ascii.h"

#include <gtest/gtest.h>

namespace pamiro {
namespace {

struct ByteCase {
  unsigned char byte;
  bool alpha, digit, hex;
  unsigned char upper, lower;
};

// Edges of each class, their neighbours, and cp949 bytes: lead and trail bytes
// of Korean syllables, whose values overlap Latin-1 letters.
const ByteCase kCases[] = {
    {'a', true, false, true, 'A', 'a'},
    {'z', true, false, false, 'Z', 'z'},
    {'A', true, false, true, 'A', 'a'},
    {'Z', true, false, false, 'Z', 'z'},
    {'f', true, false, true, 'F', 'f'},
    {'g', true, false, false, 'G', 'g'},
    {'F', true, false, true, 'F', 'f'},
    {'G', true, false, false, 'G', 'g'},
    {'0', false, true, true, '0', '0'},
    {'9', false, true, true, '9', '9'},
    {'_', false, false, false, '_', '_'},
    {'@', false, false, false, '@', '@'},  // just below 'A'
    {'[', false, false, false, '[', '['},  // just above 'Z'
    {'`', false, false, false, '`', '`'},  // just below 'a'
    {'{', false, false, false, '{', '{'},  // just above 'z'
    {'/', false, false, false, '/', '/'},  // just below '0'
    {':', false, false, false, ':', ':'},  // just above '9'
    {' ', false, false, false, ' ', ' '},
    {0x00, false, false, false, 0x00, 0x00},
    {0x7F, false, false, false, 0x7F, 0x7F},
    {0x80, false, false, false, 0x80, 0x80},
    {0x8C, false, false, false, 0x8C, 0x8C},  // lead byte of an extension
    {0xB0, false, false, false, 0xB0, 0xB0},  // lead byte of "가"
    {0xA1, false, false, false, 0xA1, 0xA1},  // trail byte of "가"
    {0xC0, false, false, false, 0xC0, 0xC0},  // a Latin-1 capital
    {0xE1, false, false, false, 0xE1, 0xE1},  // a Latin-1 small letter
    {0xFF, false, false, false, 0xFF, 0xFF},
};

void ExpectClasses(const ByteCase& c) {
  const char as_char = static_cast<char>(c.byte);
  SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(c.byte));
  EXPECT_EQ(IsAsciiAlpha(c.byte), c.alpha);
  EXPECT_EQ(IsAsciiAlpha(as_char), c.alpha);
  EXPECT_EQ(IsAsciiDigit(as_char), c.digit);
  EXPECT_EQ(IsAsciiAlnum(as_char), c.alpha || c.digit);
  EXPECT_EQ(IsAsciiHexDigit(as_char), c.hex);
  EXPECT_EQ(AsciiUpper(c.byte), c.upper);
  EXPECT_EQ(AsciiLower(c.byte), c.lower);
  EXPECT_EQ(AsciiUpper(as_char), static_cast<char>(c.upper));
  EXPECT_EQ(AsciiLower(as_char), static_cast<char>(c.lower));
}

TEST(Ascii, ClassesAndCaseOfEdgeAndKoreanBytes) {
  for (const ByteCase& c : kCases) ExpectClasses(c);
}

TEST(Ascii, NoByteFromDelToFFIsChangedOrClassed) {
  for (int b = 0x7F; b <= 0xFF; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    SCOPED_TRACE(b);
    EXPECT_FALSE(IsAsciiAlnum(byte));
    EXPECT_FALSE(IsAsciiHexDigit(byte));
    EXPECT_EQ(AsciiUpper(byte), byte);
    EXPECT_EQ(AsciiLower(byte), byte);
  }
}

TEST(Ascii, CaseRoundTripsEveryLetterAndNothingElse) {
  int letters = 0;
  for (int b = 0; b <= 0xFF; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    if (!IsAsciiAlpha(byte)) {
      EXPECT_EQ(AsciiUpper(byte), byte) << b;
      continue;
    }
    ++letters;
    EXPECT_EQ(AsciiLower(AsciiUpper(byte)), AsciiLower(byte)) << b;
    EXPECT_NE(AsciiUpper(byte), AsciiLower(byte)) << b;
  }
  EXPECT_EQ(letters, 52);
}

static_assert(AsciiUpper('q') == 'Q' && AsciiLower('Q') == 'q');
static_assert(!IsAsciiAlpha(static_cast<char>(0xB0)));

}  // namespace
}  // namespace pamiro
