// DTOS() of a date field takes the stored text as it is when it names a day of
// the calendar. It must give what going through the day number gives, for
// every kind of stored text: real days, days that do not exist, blanks, and
// bytes that are not digits.
#include <gtest/gtest.h>

#include <string>

#include "engine/expr/date_math.h"
#include "engine/expr/expression.h"

namespace pamiro::engine {
namespace {

TEST(DtosOfDateField, GivesWhatTheDayNumberGives) {
  DbfLayout layout;
  layout.record_len = 9;
  layout.fields.push_back(FieldDef{"D", 'D', 1, 8, 0});
  auto bare = Expression::Compile("dtos(d)", &layout);
  auto joined = Expression::Compile("'<' + dtos(d) + '>'", &layout);
  ASSERT_TRUE(bare.ok() && joined.ok());
  const std::string stored[] = {"20240229",
                                "20230229",
                                "20000229",
                                "19000229",
                                "00010101",
                                "00000101",
                                "99991231",
                                "20241301",
                                "20240100",
                                "20240431",
                                "20240132",
                                "        ",
                                "2024 101",
                                "2024010a",
                                "\xB0\xA1"
                                "240101",
                                std::string("2024\0\0\0\0", 8)};
  for (const std::string& text : stored) {
    const std::string record = " " + text;
    SCOPED_TRACE("stored '" + record.substr(1) + "'");
    const std::string want = DtosFromJulian(JulianFromDtos(record.substr(1)));
    EvalContext ctx{record.data(), 1, false};
    EXPECT_EQ(bare->Evaluate(ctx).text(), want);
    EXPECT_EQ(joined->Evaluate(ctx).text(), "<" + want + ">");
  }
  // Two of them spelled out: a real day comes back as stored, a day that
  // does not exist as blanks.
  std::string real = " 20240229", missing = " 20230229";
  EXPECT_EQ(bare->Evaluate(EvalContext{real.data(), 1, false}).text(),
            "20240229");
  EXPECT_EQ(bare->Evaluate(EvalContext{missing.data(), 1, false}).text(),
            "        ");
}

}  // namespace
}  // namespace pamiro::engine
