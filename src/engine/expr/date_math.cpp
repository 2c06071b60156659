// Julian day arithmetic with the usual integer algorithm for the proleptic
// Gregorian calendar (days counted from 4713 BC, so 2000-01-01 is 2451545).
#include "engine/expr/date_math.h"

#include <cstring>

namespace pamiro::engine {
namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

constexpr int64_t kFirstDay = 1721426;  // 0001-01-01
constexpr int64_t kLastDay = 5373484;   // 9999-12-31

}  // namespace

int64_t JulianFromCivil(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return 0;
  int64_t a = (14 - month) / 12;
  int64_t y = year + 4800 - a;
  int64_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void CivilFromJulian(int64_t julian, int* year, int* month, int* day) {
  int64_t a = julian + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  *day = int(e - (153 * m + 2) / 5 + 1);
  *month = int(m + 3 - 12 * (m / 10));
  *year = int(100 * b + d - 4800 + m / 10);
}

namespace {

int64_t JulianFromDigits(std::string_view t) {
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    v[i] = t[i] - '0';
  }
  return JulianFromCivil(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

}  // namespace

int64_t JulianFromDtos(std::string_view t) {
  if (t.size() != 8) return 0;
  // Records of one day come together, so the last answer is kept.
  thread_local uint64_t last_text = 0;
  thread_local int64_t last_julian = -1;
  uint64_t text;
  std::memcpy(&text, t.data(), 8);
  if (last_julian >= 0 && text == last_text) return last_julian;
  const int64_t julian = JulianFromDigits(t);
  last_text = text;
  last_julian = julian;
  return julian;
}

void DtosFromJulian(int64_t julian, char out[8]) {
  if (julian < kFirstDay || julian > kLastDay) {
    for (int i = 0; i < 8; ++i) out[i] = ' ';
    return;
  }
  thread_local int64_t last_julian = -1;
  thread_local char last_text[8];
  if (julian == last_julian) {
    std::memcpy(out, last_text, 8);
    return;
  }
  int y, m, d;
  CivilFromJulian(julian, &y, &m, &d);
  out[0] = char('0' + y / 1000);
  out[1] = char('0' + y / 100 % 10);
  out[2] = char('0' + y / 10 % 10);
  out[3] = char('0' + y % 10);
  out[4] = char('0' + m / 10);
  out[5] = char('0' + m % 10);
  out[6] = char('0' + d / 10);
  out[7] = char('0' + d % 10);
  std::memcpy(last_text, out, 8);
  last_julian = julian;
}

std::string DtosFromJulian(int64_t julian) {
  std::string s(8, ' ');
  DtosFromJulian(julian, s.data());
  return s;
}

}  // namespace pamiro::engine
