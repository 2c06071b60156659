// The byte rules of the ledger repair: field tests, replacements and the date
// rule.
#include <gtest/gtest.h>

#include <random>

#include "repair/date_rule.h"
#include "repair/field_checks.h"

namespace pamiro::repair {
namespace {

// The date tests in this file read text by this convention: '.' is the separator and the year
// comes first. That is why 2024/01/05 fails below, and why two numbers without a year are read as
// month, then day.
DateConvention Ymd() {
  DateConvention c;
  c.separator = '.';
  c.order = DateConvention::Order::kYearMonthDay;
  c.short_format = "yyyy.mm.dd";
  return c;
}

// The length of bytes is the field's width, so values holding a NUL need a std::string built with
// an explicit length; a plain literal would stop at the NUL.
struct FieldCase {
  const char* label;
  char type;
  std::string bytes;
  Verdict verdict;
  std::string replacement;  // when it fails
};

TEST(FieldChecks, VerdictsAndReplacements) {
  const FieldCase cases[] = {
      {"N 1,000 with a comma", 'N', "1,000", Verdict::kFails, "   -1"},
      {"N width 1 letter", 'N', "x", Verdict::kFails, "1"},
      {"N width 2 letter", 'N', "ab", Verdict::kFails, "-1"},
      {"N blanks minus dot digit", 'N', "  -.5", Verdict::kPasses, ""},
      {"N two minus two dots", 'N', "--..", Verdict::kPasses, ""},
      {"N width 0", 'N', "", Verdict::kPasses, ""},
      {"C carriage return", 'C', std::string("ab\rdefghij"), Verdict::kFails,
       "???       "},
      {"C width 2 NUL", 'C', std::string("\0a", 2), Verdict::kFails, "??"},
      {"C width 1 0xFF", 'C', "\xFF", Verdict::kFails, "?"},
      {"C 0x83", 'C', "a\x83", Verdict::kFails, "??"},
      {"C 0xA0", 'C', "\xA0", Verdict::kFails, "?"},
      {"C printable, 0x7F, 0x81, 0x82, Korean", 'C',
       "Az~\x7F\x81\x82\xA1\xFE\xB0\xA1", Verdict::kPasses, ""},
      {"C width 0", 'C', "", Verdict::kPasses, ""},
      // Code page 949 extension syllables (똠 8C 63, 햏 C1 64, 뷁 94 EE) are
      // whole characters; a lead byte without a proper trail byte still fails.
      {"C extension syllables", 'C', "\x8C\x63\xC1\x64\x94\xEE a",
       Verdict::kPasses, ""},
      {"C lead then blank", 'C', "\x8C \xB0\xA1", Verdict::kFails, "??? "},
      {"C lead at the end", 'C', "ab\x94", Verdict::kFails, "???"},
      {"C lead then control byte", 'C', "\x94\x0D", Verdict::kFails, "??"},
      {"C lead then 0xFF", 'C', "\x94\xFF", Verdict::kFails, "??"},
      {"C trail 0x5B after lead", 'C', "\x8C\x5B", Verdict::kFails, "??"},
      {"D 29 Feb 2002", 'D', "20020229", Verdict::kFails, "        "},
      {"D 29 Feb 2000", 'D', "20000229", Verdict::kPasses, ""},
      {"D month 13", 'D', "20021301", Verdict::kFails, "        "},
      {"D eight blanks", 'D', "        ", Verdict::kPasses, ""},
      {"D blank in fifth place", 'D', "0099 101", Verdict::kPasses, ""},
      {"D with full stops", 'D', "02.01.05", Verdict::kPasses, ""},
      {"D width 0", 'D', "", Verdict::kFails, ""},
      {"D blank width 6", 'D', "      ", Verdict::kFails, "      "},
      {"D NUL bytes", 'D', std::string(8, '\0'), Verdict::kFails, "        "},
      {"L never tested", 'L', "\x01", Verdict::kNotTested, ""},
      {"M never tested", 'M', "\xFF\xFF", Verdict::kNotTested, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(CheckField(uint8_t(c.type), c.bytes, Ymd(), 2026), c.verdict);
    // The replacement of a row that passes or is not tested is an unused placeholder, so it is
    // compared only after a failure.
    if (c.verdict == Verdict::kFails) {
      // Only the type and the width go in, so two bad values of the same type and width get the
      // same replacement.
      EXPECT_EQ(ReplacementFor(uint8_t(c.type), c.bytes.size()), c.replacement);
    }
  }
}

// Without a full stop, the text is cut after the fourth and sixth bytes: 20240229 becomes 2024, 02
// and 29. Short input leaves the later pieces empty, so 123 ends in two full stops.
TEST(DateRule, DateTextInsertsFullStopsOnlyWithoutOne) {
  EXPECT_EQ(DateTextOf("20240229"), "2024.02.29");
  EXPECT_EQ(DateTextOf("        "), "    .  .  ");
  EXPECT_EQ(DateTextOf("0099 101"), "0099. 1.01");
  EXPECT_EQ(DateTextOf("02.01.05"), "02.01.05");
  EXPECT_EQ(DateTextOf(""), "..");
  EXPECT_EQ(DateTextOf("123"), "123..");
}

struct DateCase {
  const char* text;
  bool valid;
};

// The leap year rows cover the century rule: 1900 divides by 100 but not by 400 and has no 29
// February, while 2000 divides by 400 and has one.
TEST(DateRule, ReadsLikeThePlatformConversion) {
  const DateCase cases[] = {
      {"2024.02.29", true},
      {"2023.02.29", false},
      {"1900.02.29", false},
      {"2000.02.29", true},
      {"0099. 1.01", true},
      {"02.01.05", true},
      {"2024.1.31", true},
      {"2024.04.31", false},
      {"2024.00.10", false},
      {"2024.12.00", false},
      {"0000.01.01", true},  // year 0 gains the century
      {"12.25", true},       // month and day of the current year
      {"2.30", false},
      {"2024.01.05.", true},
      {"2024.01.05.  ", true},
      {"2024.01.05..", false},
      {"2024.01", false},  // read as month 2024
      {"12.25.", false},   // a separator after the second number needs a third
      {" 2024 . 01 . 05 ", true},
      {"2024.01.05x", false},
      {"12345.01.01", false},
      {"00002024.01.01", true},  // leading zeros keep the value below 1000
      {"2024/01/05", false},
      {"", false},
      {"    .  .  ", false},
      {"9999.12.31", true},
      {"10000.1.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The current year is passed as a fixed 2026, so rows without a full year give the same answer
    // whenever the test runs.
    EXPECT_EQ(IsValidDateText(c.text, Ymd(), 2026), c.valid);
  }
}

TEST(DateRule, TwoDigitYearsTakeTheCurrentCentury) {
  // 29 February of year 00 exists in 2000 and not in 2100.
  EXPECT_TRUE(IsValidDateText("00.02.29", Ymd(), 2026));
  // Current year 2126 turns 00 into 2100, which is no leap year because it does not divide by 400.
  EXPECT_FALSE(IsValidDateText("00.02.29", Ymd(), 2126));
  // Two numbers are month and day of the current year.
  EXPECT_TRUE(IsValidDateText("2.29", Ymd(), 2024));
  EXPECT_FALSE(IsValidDateText("2.29", Ymd(), 2026));
}

// The scan's quick pass over a whole record must agree with the per-field tests
// on every record, clean or not.
TEST(FieldChecks, QuickPassAgreesWithThePerFieldTests) {
  // The fixed seed produces the same records on each run, so a round number printed by a failure
  // can be reproduced.
  std::mt19937 rng(7);
  const char types[] = {'C', 'N', 'C', 'N', 'L'};
  const size_t widths[] = {30, 15, 3, 1, 1};
  // The masks hold one byte for each record byte, 50 in all. The last byte, type L, is zero in
  // both, so neither rule applies to it.
  std::vector<uint8_t> c_mask, n_mask;
  for (size_t f = 0; f < 5; ++f) {
    c_mask.insert(c_mask.end(), widths[f], types[f] == 'C' ? 0xFF : 0);
    n_mask.insert(n_mask.end(), widths[f], types[f] == 'N' ? 0xFF : 0);
  }
  // The bytes sit on both sides of the limits of readable text, such as 0x82 and 0x83, or 0xA0 and
  // 0xA1. NUL is appended separately because the literal would end at it.
  const std::string alphabet =
      std::string(" -./0123456789Az~\x7F\x80\x82\x83\xA0\xA1\xFE\xFF\r") + '\0';
  for (int round = 0; round < 20000; ++round) {
    std::string rec(c_mask.size(), ' ');
    const int damage =
        int(rng() % 3);  // mostly clean records with a little damage
    for (char& b : rec) {
      // Drawn from the full alphabet, the 30-byte text field nearly always fails. The rounds with
      // only digits and blanks keep sound records in the comparison too.
      b = damage == 0 ? "0123456789 "[rng() % 11]
                      : alphabet[rng() % alphabet.size()];
    }
    bool fields_pass = true;
    size_t pos = 0;
    for (size_t f = 0; f < 5; ++f) {
      auto v =
          CheckField(uint8_t(types[f]),
                     std::string_view(rec).substr(pos, widths[f]), Ymd(), 2026);
      // kNotTested counts as a pass, which matches the L byte being left out of both masks.
      fields_pass &= v != Verdict::kFails;
      pos += widths[f];
    }
    ASSERT_EQ(MaskedBytesPass(reinterpret_cast<const uint8_t*>(rec.data()),
                              c_mask.data(), n_mask.data(), rec.size()),
              fields_pass)
        << round;
  }
}

TEST(ReadableBytes, MatchTheCharacterFieldSet) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    // This is the rule for a single byte: 0x8C is not readable here, although it passes in a text
    // field as the first half of a two-byte syllable.
    bool expected = (b >= 0x20 && b <= 0x82) || (b >= 0xA1 && b <= 0xFE);
    EXPECT_EQ(IsReadableByte(uint8_t(b)), expected) << b;
  }
}

}  // namespace
}  // namespace pamiro::repair
