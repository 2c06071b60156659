// The process's date convention: the separator and the order of year, month and
// day in which dates are read and written as text. Start-up sets it once
// (yyyy.mm.dd with '.'), whatever the machine's regional settings say, and the
// date rule of the ledger repair reads it.
#pragma once

#include <string>

namespace pamiro {

struct DateConvention {
  enum class Order { kYearMonthDay, kMonthDayYear, kDayMonthYear };
  char separator = '/';
  Order order = Order::kMonthDayYear;
  std::string short_format = "m/d/yyyy";
};

// The year-month-day convention the tool sets at start-up: separator '.',
// short format "yyyy.mm.dd" with the century on, else "yy.mm.dd".
DateConvention YearMonthDayConvention(bool century);

// The convention in force for the whole process.
const DateConvention& ProcessDateConvention();
void SetProcessDateConvention(const DateConvention& convention);

}  // namespace pamiro
