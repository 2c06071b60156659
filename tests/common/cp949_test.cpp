// The UTF-8 / cp949 boundary on a table of Korean samples, including text cp949
// cannot write and bytes that do not decode.
#include "common/cp949.h"

#include <gtest/gtest.h>

#include "ui/messages.h"

namespace pamiro {
namespace {

TEST(Cp949, RoundTripsKoreanAndAscii) {
  struct Case {
    const char* utf8;
    std::string cp949;
  } cases[] = {
      {"가계부비번", "\xB0\xA1\xB0\xE8\xBA\xCE\xBA\xF1\xB9\xF8"},
      {"스타벅스", "\xBD\xBA\xC5\xB8\xB9\xF7\xBD\xBA"},
      {"똠", "\x8C\x63"},  // an extension syllable whose trail byte is 'c'
      {"gagyebu7", "gagyebu7"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToCp949(c.utf8), c.cp949);
    EXPECT_EQ(Cp949ToUtf8(c.cp949), std::string(c.utf8));
  }
}

TEST(Cp949, RefusesWhatItCannotConvert) {
  EXPECT_EQ(Utf8ToCp949("\xF0\x9F\x98\x80"),
            std::nullopt);  // an emoji has no cp949 form
  EXPECT_EQ(Utf8ToCp949("\xE4\xBD"), std::nullopt);  // cut inside a character
  EXPECT_EQ(Utf8ToCp949("\xFF"), std::nullopt);      // not UTF-8
  EXPECT_EQ(Cp949ToUtf8("\xB0"), std::nullopt);      // a lead byte alone
  EXPECT_EQ(Cp949ToUtf8("\xFF\xFF"), std::nullopt);
}

TEST(Cp949, WipeLeavesNothing) {
  std::string secret = "gagyebu7";
  WipeSecret(secret);
  EXPECT_TRUE(secret.empty());
}

TEST(ErrorBox, FullStopAddedWhenTheLastCharacterComesAfterIt) {
  struct Case {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Cannot open file /d/main.dbf", "Cannot open file /d/main.dbf."},
      {"IDAPI Error : 10024", "IDAPI Error : 10024."},
      {"Already ends.", "Already ends."},
      {"Ends with a dash -", "Ends with a dash -"},  // '-' comes before '.'
      {"Ends in a bracket)", "Ends in a bracket)"},
      {"파일", "파일."},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

}  // namespace
}  // namespace pamiro
