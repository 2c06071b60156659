// Dates as Julian day numbers (proleptic Gregorian calendar; 0 stands for the
// empty date), and their YYYYMMDD text as DBF date fields store it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pamiro::engine {

// The calendar's first and last days: 0001-01-01 and 9999-12-31.
inline constexpr int64_t kFirstJulianDay = 1721426;
inline constexpr int64_t kLastJulianDay = 5373484;

// The Julian day number of a calendar date, or 0 when the date does not exist.
int64_t JulianFromCivil(int year, int month, int day);
void CivilFromJulian(int64_t julian, int* year, int* month, int* day);

// "YYYYMMDD" to a Julian day; 0 for blanks or for text that is not a real date.
int64_t JulianFromDtos(std::string_view text);
// A Julian day to "YYYYMMDD", or 8 blanks for 0 (and for days outside years
// 1..9999).
void DtosFromJulian(int64_t julian, char out[8]);
std::string DtosFromJulian(int64_t julian);
// DtosFromJulian(JulianFromDtos(text)) without the day number: `text` itself
// when it is a date of the calendar, else 8 blanks.
void DtosOfDateText(std::string_view text, char out[8]);

}  // namespace pamiro::engine
