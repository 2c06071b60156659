// The password sample's two rules: character fields go in whole until the
// sample reaches its size, and one byte the character fields' test refuses
// anywhere rejects it.
#include "repair/password_sample.h"

#include <gtest/gtest.h>

#include <string>

namespace pamiro::repair {
namespace {

TEST(PasswordSample, FieldsGoInWholeUntilTheSampleIsFull) {
  PasswordSample sample;
  EXPECT_FALSE(sample.Full());
  sample.AddCharField(std::string(kSampleBytes - 1, 'a'));
  EXPECT_FALSE(sample.Full());
  // The field that reaches the size goes in whole, past it.
  sample.AddCharField(std::string(40, 'b') + "\x83");
  EXPECT_TRUE(sample.Full());
  EXPECT_FALSE(sample.ReadsAsText());
}

TEST(PasswordSample, OneUnreadableByteAnywhereRejects) {
  const struct {
    const char* name;
    std::string first, second;
    bool reads;
  } cases[] = {
      {"empty", "", "", true},
      {"ascii and Korean", "Kim \xb1\xe8", "12,500 \xbf\xf8", true},
      {"edges of the readable ranges", "\x20\x82", "\xa1\xfe", true},
      {"control byte", "rent", std::string("\x1f"), false},
      {"NUL", std::string("a\0b", 3), "", false},
      {"0x83 in the second field", "ok", "a\x83", false},
      {"0xA0", "\xa0", "", false},
      {"0xFF", "", "\xff", false},
      // 똠양꿍: an extension syllable, whose lead byte lies outside the
      // readable bytes, as the character fields read it.
      {"extension syllable", "\x8c\x63\xbe\xe7\xb2\xe1", "", true},
      {"a lead byte without its trail", "\x8c", "", false},
  };
  for (const auto& c : cases) {
    PasswordSample sample;
    sample.AddCharField(c.first);
    sample.AddCharField(c.second);
    EXPECT_EQ(sample.ReadsAsText(), c.reads) << c.name;
  }
}

}  // namespace
}  // namespace pamiro::repair
