// The rules of the proleptic Gregorian calendar that the date arithmetic of
// expressions and the date rule of the repair share: leap years, the length
// of each month, and which year-month-day triples name a real day.
#pragma once

namespace pamiro {

inline constexpr bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The days of `month` in `year`. REQUIRES: 1 <= month <= 12.
inline constexpr int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// True for a day of the calendar: year 1-9999, month 1-12, day within the
// month.
inline constexpr bool IsCalendarDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

}  // namespace pamiro
