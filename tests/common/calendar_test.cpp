// The calendar rules shared by the expressions' dates and the repair's date
// rule: the leap years of the Gregorian reform's century rule and the ends of
// the months, at the edges where a slip of one shows.
#include "common/calendar.h"

#include <gtest/gtest.h>

namespace pamiro {
namespace {

TEST(Calendar, DaysAtTheEdgesOfMonthsAndYears) {
  const struct {
    int year, month, day;
    bool real;
  } cases[] = {
      {2024, 2, 29, true},  {2023, 2, 29, false}, {2000, 2, 29, true},
      {1900, 2, 29, false}, {2100, 2, 29, false}, {2400, 2, 29, true},
      {2023, 2, 28, true},  {2024, 4, 30, true},  {2024, 4, 31, false},
      {2024, 12, 31, true}, {2024, 1, 32, false}, {2024, 13, 1, false},
      {2024, 0, 1, false},  {2024, 1, 0, false},  {1, 1, 1, true},
      {0, 12, 31, false},   {9999, 12, 31, true}, {10000, 1, 1, false},
      {-4, 2, 29, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCalendarDate(c.year, c.month, c.day), c.real)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(Calendar, MonthLengthsOfALeapYearAndACommonOne) {
  const int leap[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(DaysInMonth(2024, m), leap[m - 1]) << "month " << m;
    EXPECT_EQ(DaysInMonth(2023, m), m == 2 ? 28 : leap[m - 1]) << "month " << m;
  }
}

}  // namespace
}  // namespace pamiro
