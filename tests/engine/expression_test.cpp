// The expression language against the reference results: every expression of
// the reference facts, evaluated on its record of its table with its SET EXACT,
// must give the same type and value. Then what must not compile, with the
// position the error names, and the precedence rules.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/dbf/dbf_file.h"
#include "engine/expr/expression.h"
#include "engine/expr/date_math.h"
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
      auto opened = DbfFile::Open(platform::FileSystem::Default(), FixturePath(table));
      ASSERT_TRUE(opened.ok()) << opened.status().ToString();
      dbf = std::move(*opened);
    }
    for (const auto& c : group["cases"].items) {
      const uint32_t recno = uint32_t(c[0].number);
      const bool exact = c[1].boolean;
      const std::string text = c[2].text;
      const std::string type = c[3].text;
      SCOPED_TRACE(table + " record " + std::to_string(recno) + (exact ? " exact " : " ") + text);
      auto expr = Expression::Compile(text, dbf ? &dbf->layout() : nullptr);
      ASSERT_TRUE(expr.ok()) << expr.status().ToString();
      std::string record;
      if (dbf) ASSERT_TRUE(dbf->ReadRecord(recno, &record).ok());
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
  const std::string want = "position " + std::to_string(GetParam().position) + ":";
  EXPECT_NE(r.status().message().find(want), std::string::npos) << r.status().message();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionErrors,
    ::testing::Values(BadCase{"georae = 'abc", 10},       // literal not closed
                      BadCase{"georae +", 9},             // operand missing at the end
                      BadCase{"nosuch + 'x'", 1},         // unknown field
                      BadCase{"georae + min", 8},         // string + number
                      BadCase{"frobnicate(georae)", 1},   // unknown function
                      BadCase{"trim(georae, 1)", 1},      // wrong argument count
                      BadCase{"(georae = 'a'", 14},       // ')' missing
                      BadCase{"georae = 'a' 'b'", 14},    // two operands in a row
                      BadCase{"georae ~ 'a'", 8},         // not an operator
                      BadCase{".not. georae", 1},         // .NOT. of a string
                      BadCase{"dtos(georae)", 1}));       // argument of the wrong type

TEST(ExpressionGrammar, PrecedenceAndNesting) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {".not. 1 = 2", true},              // .NOT. binds looser than comparisons
      {".T. .OR. .T. .AND. .F.", true},   // .AND. before .OR.
      {"(.T. .OR. .T.) .AND. .F.", false},
      {"!.F. .AND. .F.", false},          // .NOT. binds tighter than .AND.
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

TEST(ExpressionGrammar, DeepNestingIsRefusedNotRecursedInto) {
  std::string deep(5000, '(');
  deep += "1";
  deep += std::string(5000, ')');
  EXPECT_FALSE(Expression::Compile(deep, nullptr).ok());
  EXPECT_FALSE(Expression::Compile(std::string(5000, '-') + "1", nullptr).ok());
}

}  // namespace
}  // namespace pamiro::engine
