// The date rule of the ledger repair: whether the text of a date field reads as
// a valid date under the process's date convention, the way the platform's
// string-to-date conversion reads it.
#pragma once

#include <string>
#include <string_view>

#include "common/date_convention.h"

namespace pamiro::repair {

// The date text of a D field's raw bytes: when the bytes hold no '.', a '.' is
// inserted before the 7th character and then before the 5th (appending when the
// text is shorter), so "YYYYMMDD" becomes "YYYY.MM.DD" and eight blanks become
// "    .  .  ".
std::string DateTextOf(std::string_view field);

// True when `text` reads as a valid date: numbers and separators with blanks
// skipped before each, two numbers (month and day of `current_year`) or three
// (in the convention's order; a year 0-99 gains the current century), an
// optional final separator and blanks, nothing else; year 1-9999, month 1-12,
// day within the month.
bool IsValidDateText(std::string_view text, const DateConvention& convention,
                     int current_year);

// The field passes when its date text is the empty date or a valid date.
bool DateFieldPasses(std::string_view field, const DateConvention& convention,
                     int current_year);

}  // namespace pamiro::repair
