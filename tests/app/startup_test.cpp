// The date convention start-up gives the process: the main form's engine
// settings and ApplyDateConvention give the same year-month-day convention,
// whatever convention the process had before.
#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/main_form.h"
#include "common/date_convention.h"
#include "support/scripted_ui.h"

namespace pamiro::app {
namespace {

// Puts back the process's convention when a test ends, passed or failed.
class ConventionGuard {
 public:
  ConventionGuard() : saved_(ProcessDateConvention()) {}
  ~ConventionGuard() { SetProcessDateConvention(saved_); }

 private:
  DateConvention saved_;
};

void ExpectYearMonthDay(const char* short_format) {
  const DateConvention& c = ProcessDateConvention();
  EXPECT_EQ(c.separator, '.');
  EXPECT_EQ(c.order, DateConvention::Order::kYearMonthDay);
  EXPECT_EQ(c.short_format, short_format);
}

TEST(StartupDateConvention, TheFormSetsYearMonthDayWithTheCentury) {
  ConventionGuard guard;
  SetProcessDateConvention(DateConvention{});
  testing::ScriptedUi ui;
  Tfmfman form(ui, platform::FileSystem::Default());
  ExpectYearMonthDay("yyyy.mm.dd");
}

TEST(StartupDateConvention, ApplyDateConventionWithAndWithoutTheCentury) {
  ConventionGuard guard;
  for (const auto& [century, format] :
       {std::pair{true, "yyyy.mm.dd"}, std::pair{false, "yy.mm.dd"}}) {
    SetProcessDateConvention(DateConvention{});
    ApplyDateConvention(century);
    ExpectYearMonthDay(format);
  }
}

}  // namespace
}  // namespace pamiro::app
