// The expression language against the reference results: every expression of
// the reference facts, evaluated on its record of its table with its SET EXACT,
// must give the same type and value. Then what must not compile, with the
// position the error names, and the precedence rules.
#include "engine/expr/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "engine/dbf/dbf_file.h"
#include "engine/expr/date_math.h"
#include "engine/expr/node.h"
#include "engine/table/tag_key.h"
#include "engine_test_util.h"

namespace pamiro::engine {
namespace {

using testing::Expected;
using testing::FixturePath;
using testing::ToHex;

TEST(ExpressionReference, EveryReferenceCaseGivesTheReferenceResult) {
  int checked = 0;
  for (const auto& group : Expected()["expressions"].items) {
    const std::string table = group["table"].text;
    std::unique_ptr<DbfFile> dbf;
    if (!table.empty()) {
      auto opened =
          DbfFile::Open(platform::FileSystem::Default(), FixturePath(table));
      ASSERT_TRUE(opened.ok()) << opened.status().ToString();
      dbf = std::move(*opened);
    }
    for (const auto& c : group["cases"].items) {
      const uint32_t recno = uint32_t(c[0].number);
      const bool exact = c[1].boolean;
      const std::string text = c[2].text;
      const std::string type = c[3].text;
      SCOPED_TRACE(table + " record " + std::to_string(recno) +
                   (exact ? " exact " : " ") + text);
      auto expr = Expression::Compile(text, dbf ? &dbf->layout() : nullptr);
      ASSERT_TRUE(expr.ok()) << expr.status().ToString();
      std::string record;
      if (dbf) {
        ASSERT_TRUE(dbf->ReadRecord(recno, &record).ok());
      }
      EvalContext ctx{dbf ? record.data() : nullptr, recno, exact};
      const Value& v = expr->Evaluate(ctx);
      ASSERT_EQ(std::string(1, char(v.type)), type);
      switch (v.type) {
        case ValueType::kChar:
          EXPECT_EQ(ToHex(v.str), c[4].text);
          break;
        case ValueType::kNumeric:
          EXPECT_DOUBLE_EQ(v.num, std::stod(c[4].text));
          break;
        case ValueType::kDate:
          EXPECT_EQ(DtosFromJulian(v.date), c[4].text);
          break;
        case ValueType::kLogical:
          EXPECT_EQ(v.logical, c[4].boolean);
          break;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 200);
}

struct BadCase {
  const char* text;
  size_t position;  // where the error must point
};

class ExpressionErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ExpressionErrors, NamesThePosition) {
  DbfLayout layout;
  layout.fields.push_back({"GEORAE", 'C', 1, 30, 0});
  layout.fields.push_back({"MIN", 'N', 31, 15, 0});
  auto r = Expression::Compile(GetParam().text, &layout);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().code(), Status::Code::kInvalidArgument);
  const std::string want =
      "position " + std::to_string(GetParam().position) + ":";
  EXPECT_NE(r.status().message().find(want), std::string::npos)
      << r.status().message();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionErrors,
    ::testing::Values(BadCase{"georae = 'abc", 10},  // literal not closed
                      BadCase{"georae +", 9},      // operand missing at the end
                      BadCase{"nosuch + 'x'", 1},  // unknown field
                      BadCase{"georae + min", 8},  // string + number
                      BadCase{"frobnicate(georae)", 1},  // unknown function
                      BadCase{"trim(georae, 1)", 1},     // wrong argument count
                      BadCase{"(georae = 'a'", 14},      // ')' missing
                      BadCase{"georae = 'a' 'b'", 14},  // two operands in a row
                      BadCase{"georae ~ 'a'", 8},       // not an operator
                      BadCase{".not. georae", 1},       // .NOT. of a string
                      // cp949 bytes are no letters outside a literal
                      BadCase{"georae = \xB0\xA1", 10},
                      BadCase{"georae\xC0 = 'a'", 7},
                      BadCase{"dtos(georae)",
                              1}));  // argument of the wrong type

TEST(ExpressionGrammar, PrecedenceAndNesting) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {".not. 1 = 2", true},             // .NOT. binds looser than comparisons
      {".T. .OR. .T. .AND. .F.", true},  // .AND. before .OR.
      {"(.T. .OR. .T.) .AND. .F.", false},
      {"!.F. .AND. .F.", false},  // .NOT. binds tighter than .AND.
      {"1 + 2 * 3 = 7", true},
      {"-2 * -3 = 6", true},
      {"10 % 4 = 2", true},
      {"'a' + 'b' == 'ab'", true},
      {"stod('20240301') - stod('20240201') = 29", true},
      {"'ab  ' - 'cd' == 'abcd  '", true},
  };
  for (const Case& c : cases) {
    auto e = Expression::Compile(c.text, nullptr);
    ASSERT_TRUE(e.ok()) << c.text << ": " << e.status().ToString();
    EXPECT_EQ(e->Test(EvalContext{}), c.want) << c.text;
  }
}

// Case and digits are ASCII only: cp949 bytes, whose values overlap the
// letters of other code pages, pass through UPPER, LOWER and VAL unchanged.
TEST(ExpressionGrammar, CaseAndDigitsAreAsciiOnly) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"UPPER('\xB0\xA1xy\xE1') == '\xB0\xA1XY\xE1'", true},
      {"lower('\xC0\xC1XyZ') == '\xC0\xC1xyz'", true},
      {"upper('a') == lower('A')", false},
      {"val('12\xB3\xB4') = 12", true},
      {"0xfF = 255 .and. 0X1a = 26", true},
      {".t. .AnD. .y.", true},
      {".n. .oR. .F.", false},
      // Byte by byte: the ASCII trail byte of a cp949 syllable changes too.
      {"upper('\x8C\x63') == '\x8C\x43'", true},
  };
  for (const Case& c : cases) {
    auto e = Expression::Compile(c.text, nullptr);
    ASSERT_TRUE(e.ok()) << c.text << ": " << e.status().ToString();
    EXPECT_EQ(e->Test(EvalContext{}), c.want) << c.text;
  }
}

TEST(ExpressionGrammar, DeepNestingIsRefusedNotRecursedInto) {
  std::string deep(5000, '(');
  deep += "1";
  deep += std::string(5000, ')');
  EXPECT_FALSE(Expression::Compile(deep, nullptr).ok());
  EXPECT_FALSE(Expression::Compile(std::string(5000, '-') + "1", nullptr).ok());
}

// STR() of numbers too wide for any width: asterisks over the whole width,
// never bytes of an unfilled buffer; what fits is right-aligned digits.
// 1 followed by `zeros` zeros, as number text (literals have no exponent).
std::string PowerOfTen(int zeros) {
  return "1" + std::string(size_t(zeros), '0');
}

TEST(ExpressionRanges, StrOfHugeNumbersFillsItsWidthWithAsterisks) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"str(" + PowerOfTen(300) + ", 200)", std::string(200, '*')},
      {"str(-" + PowerOfTen(308) + ", 255, 30)", std::string(255, '*')},
      {"str(" + PowerOfTen(300) + ")",
       std::string(41,
                   '*')},  // default width: the digits counted up to 40, + 1
      {"str(" + PowerOfTen(300) + " * " + PowerOfTen(300) + ", 255)",
       std::string(255, '*')},  // infinity
      {"str(123456789012, 5)", "*****"},
      {"str(12.5, 8, 2)", "   12.50"},
  };
  for (const Case& c : cases) {
    auto e = Expression::Compile(c.text, nullptr);
    ASSERT_TRUE(e.ok()) << c.text << ": " << e.status().ToString();
    EXPECT_EQ(e->Evaluate(EvalContext{}).str, c.want) << c.text;
  }
  auto wide = Expression::Compile("str(" + PowerOfTen(200) + ", 250)", nullptr);
  ASSERT_TRUE(wide.ok());
  const std::string text = wide->Evaluate(EvalContext{}).str;
  ASSERT_EQ(text.size(), 250u);
  EXPECT_EQ(text.find_first_not_of(' '), 49u);
  EXPECT_EQ(text.find_first_not_of("0123456789", 49), std::string::npos);
}

// Date arithmetic never leaves the calendar: a result outside years 1 to 9999
// is the empty date, whatever the day count, so sums and differences of such
// dates are defined (and no integer overflows).
TEST(ExpressionRanges, DateArithmeticOutsideTheCalendarGivesTheEmptyDate) {
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"empty(stod('20240101') + 9000000000000000000)", true},
      {"empty(stod('20240101') + 9000000000000000000 + 9000000000000000000)",
       true},
      {"empty(stod('20240101') - 9000000000000000000)", true},
      {"empty(9000000000000000000 + stod('20240101'))", true},
      {"(stod('20240101') + 9000000000000000000) - (stod('20240101') - "
       "9000000000000000000) = 0",
       true},
      {"dtos(stod('20240101') + " + PowerOfTen(300) + ") == '        '", true},
      {"empty(stod('20240101') + " + PowerOfTen(300) + " * " + PowerOfTen(300) +
           ")",
       true},  // + infinity
      {"empty(stod('99991231') + 1)", true},
      {"empty(stod('00010101') - 1)", true},
      {"stod('20240101') + 1 = stod('20240102')", true},
      {"stod('99991231') - stod('00010101') = 3652058", true},
      {"stod('20240110') - 9.6 = stod('20231231')", true},  // days are rounded
  };
  for (const Case& c : cases) {
    auto e = Expression::Compile(c.text, nullptr);
    ASSERT_TRUE(e.ok()) << c.text << ": " << e.status().ToString();
    EXPECT_EQ(e->Test(EvalContext{}), c.want) << c.text;
  }
}

// The filter the lookups set compiles to a byte comparison; on every case it
// answers as the general evaluator does, under SET EXACT off and on, with
// code page 949 text and the literal written in pieces.
TEST(ExpressionFieldComparison, AnswersAsTheGeneralEvaluator) {
  DbfLayout layout;
  layout.record_len = 1 + 10 + 4;
  layout.fields.push_back({"TYPE", 'C', 1, 10, 0});
  layout.fields.push_back({"CODE", 'C', 11, 4, 0});
  const char* fields[] = {"",
                          "abc",
                          "abc   x",
                          "ab",
                          "abc\t",
                          "\xC1\xBE\xB7\xF9",
                          "\xC1\xBE\xB7\xF9 1",
                          "\x8C\x63",
                          "a'b\"c]d",
                          "ABC",
                          "a",
                          "a       b"};
  const char* filters[] = {
      "TRIM(type) == 'abc'",
      "TRIM(type) = 'abc'",
      "TRIM(type) = 'ab'",
      "TRIM(type) != 'abc'",
      "type = 'abc'",
      "type == 'abc'",
      "'abc' = TRIM(type)",
      "'ab' = TRIM(type)",
      "RTRIM(type) # ''",
      "TRIM(type) == ''",
      "type <> 'abc       '",
      "TRIM(type) == \"\xC1\xBE\xB7\xF9\"",
      "TRIM(type) == [\x8C\x63]",
      "TRIM(type) == \"a'b\" + ['\"c]+\"]d\"",
      "trim(TYPE) = 'abc   x'",
  };
  const std::string not_direct[] = {"TRIM(type) < 'abc'", "UPPER(type) = 'ABC'",
                                    "type = code", "TRIM(type) + 'x' = 'abcx'"};
  for (const char* f : filters) {
    auto e = Expression::Compile(f, &layout);
    ASSERT_TRUE(e.ok()) << f << ": " << e.status().ToString();
    const std::optional<FieldComparison> direct = e->AsFieldComparison();
    ASSERT_TRUE(direct.has_value()) << f;
    for (const char* value : fields) {
      std::string record(layout.record_len, ' ');
      record.replace(1, std::string(value).size(), value);
      for (bool exact : {false, true}) {
        EvalContext ctx{record.data(), 1, exact};
        EXPECT_EQ(direct->Test(record.data(), exact), e->Test(ctx))
            << f << " on '" << value << "'" << (exact ? " exact" : "");
      }
    }
  }
  for (const std::string& f : not_direct) {
    auto e = Expression::Compile(f, &layout);
    ASSERT_TRUE(e.ok()) << f;
    EXPECT_FALSE(e->AsFieldComparison().has_value()) << f;
  }
  // The rules themselves, on a few cases: '=' compares over the literal's
  // length with SET EXACT off, and ignores trailing blanks with it on.
  std::string record(layout.record_len, ' ');
  record.replace(1, 7, "abc   x");
  auto prefix = Expression::Compile("type = 'abc'", &layout);
  ASSERT_TRUE(prefix.ok());
  EXPECT_TRUE(prefix->AsFieldComparison()->Test(record.data(), false));
  EXPECT_FALSE(prefix->AsFieldComparison()->Test(record.data(), true));
  auto whole = Expression::Compile("TRIM(type) == 'abc   x'", &layout);
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(whole->AsFieldComparison()->Test(record.data(), false));
}

// Texts passing through fields, literals, TRIM, SUBSTR and IIF unchanged come
// out of Evaluate owned and whole, evaluation after evaluation.
TEST(ExpressionFieldComparison, LentTextsComeOutWhole) {
  DbfLayout layout;
  layout.record_len = 11;
  layout.fields.push_back({"TYPE", 'C', 1, 10, 0});
  auto e = Expression::Compile(
      "iif(trim(type) == 'ab', substr(type, 2, 3), trim(type) + '!')", &layout);
  ASSERT_TRUE(e.ok());
  std::string a = " ab        ", b = " xyz       ";
  EXPECT_EQ(e->Evaluate(EvalContext{a.data(), 1, false}).str, "b  ");
  EXPECT_EQ(e->Evaluate(EvalContext{b.data(), 2, false}).str, "xyz!");
  const Value& v = e->Evaluate(EvalContext{a.data(), 1, false});
  a.assign(11, '#');  // the record changes: the value read before does not
  EXPECT_EQ(v.str, "b  ");
}

// Keys that only join fields are made without the evaluator: on records of
// every kind of byte (blanks, NULs, Korean, dates sound, impossible and
// blank), cut and padded to lengths around theirs, they are what the
// evaluator gives.
TEST(ExpressionFieldConcatenation, JoinedFieldsGiveTheEvaluatorsBytes) {
  DbfLayout layout;
  layout.record_len = 1 + 6 + 8 + 4 + 8;
  layout.fields.push_back({"NAME", 'C', 1, 6, 0});
  layout.fields.push_back({"DAY", 'D', 7, 8, 0});
  layout.fields.push_back({"CODE", 'C', 15, 4, 0});
  layout.fields.push_back({"AMT", 'N', 19, 8, 0});
  const char* joined[] = {"name", "name+dtos(day)", "dtos(day)+name",
                          "name+code+dtos(day)", "code+name+code"};
  const char* not_joined[] = {
      "trim(name)+code", "name-code", "name+str(amt,8)",
      "dtos(day+1)",     "day",       "upper(name)+dtos(day)",
      "name+'x'"};
  for (const char* text : not_joined) {
    auto e = Expression::Compile(text, &layout);
    ASSERT_TRUE(e.ok()) << text << ": " << e.status().ToString();
    EXPECT_FALSE(e->AsFieldConcatenation().has_value()) << text;
  }
  std::mt19937 rng(3);
  const char bytes[] = {' ', ' ', 'a', 'Z', '\0', '\xB0', '\xA1', '7'};
  const char* days[] = {"20240229", "20230229", "        ", "2024013 ",
                        "00000000", "99991231", "20241301", "1999x101"};
  for (const char* text : joined) {
    auto e = Expression::Compile(text, &layout);
    ASSERT_TRUE(e.ok()) << text << ": " << e.status().ToString();
    const std::optional<FieldConcatenation> plan = e->AsFieldConcatenation();
    ASSERT_TRUE(plan.has_value()) << text;
    for (int round = 0; round < 300; ++round) {
      std::string record(layout.record_len, ' ');
      for (size_t i = 1; i < record.size(); ++i)
        record[i] = bytes[rng() % sizeof bytes];
      record.replace(7, 8, days[rng() % 8]);
      const Value& v = e->EvaluateInPlace(EvalContext{record.data(), 1, false});
      for (size_t length :
           {size_t(1), size_t(10), v.text().size(), v.text().size() + 5}) {
        std::string expected;
        EncodeKeyValue(v, cdx::KeyType::kCharacter, uint16_t(length),
                       &expected);
        std::string made(length, '#');
        plan->Write(record.data(), made.data(), length);
        EXPECT_EQ(made, expected) << text << " length " << length;
      }
    }
  }
}

}  // namespace
}  // namespace pamiro::engine
