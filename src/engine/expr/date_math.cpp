// Julian day arithmetic with the usual integer algorithm for the proleptic
// Gregorian calendar (days counted from 4713 BC, so 2000-01-01 is 2451545).
#include "engine/expr/date_math.h"

#include <cstring>

#include "common/ascii.h"
#include "common/calendar.h"

namespace pamiro::engine {
namespace {

constexpr int64_t kFirstDay = kFirstJulianDay;
constexpr int64_t kLastDay = kLastJulianDay;

// Both conversions keep their recent answers in a direct-mapped table of days:
// a ledger holds a few thousand distinct days, met in date order or in any
// order, so a key or a text of a day is worked out about once per day.
constexpr size_t kDayCacheSlots = 8192;

uint64_t DaySlot(uint64_t x) {
  return (x * 0x9E3779B97F4A7C15ull) >> 51;
}  // 13 bits
static_assert(kDayCacheSlots == size_t(1) << 13);

}  // namespace

int64_t JulianFromCivil(int year, int month, int day) {
  if (!IsCalendarDate(year, month, day)) return 0;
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
    if (!IsAsciiDigit(t[i])) return 0;
    v[i] = t[i] - '0';
  }
  return JulianFromCivil(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3],
                         v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

}  // namespace

int64_t JulianFromDtos(std::string_view t) {
  if (t.size() != 8) return 0;
  struct Entry {
    uint64_t text;
    int64_t julian = -1;  // -1: empty slot
  };
  thread_local Entry cache[kDayCacheSlots];
  uint64_t text;
  std::memcpy(&text, t.data(), 8);
  Entry& e = cache[DaySlot(text)];
  if (e.julian >= 0 && e.text == text) return e.julian;
  e.text = text;
  e.julian = JulianFromDigits(t);
  return e.julian;
}

void DtosFromJulian(int64_t julian, char out[8]) {
  if (julian < kFirstDay || julian > kLastDay) {
    for (int i = 0; i < 8; ++i) out[i] = ' ';
    return;
  }
  struct Entry {
    int64_t julian = -1;
    char text[8];
  };
  thread_local Entry cache[kDayCacheSlots];
  Entry& e = cache[size_t(julian) %
                   kDayCacheSlots];  // consecutive days, distinct slots
  if (e.julian == julian) {
    std::memcpy(out, e.text, 8);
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
  std::memcpy(e.text, out, 8);
  e.julian = julian;
}

void DtosOfDateText(std::string_view text, char out[8]) {
  // Through the per-day cache: a ledger holds a few thousand days.
  if (text.size() == 8 && JulianFromDtos(text) != 0) {
    std::memcpy(out, text.data(), 8);
  } else {
    std::memset(out, ' ', 8);
  }
}

std::string DtosFromJulian(int64_t julian) {
  std::string s(8, ' ');
  DtosFromJulian(julian, s.data());
  return s;
}

}  // namespace pamiro::engine
