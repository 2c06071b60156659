// The process-wide date convention, and the year-month-day one the tool
// applies at start-up.
#include "common/date_convention.h"

namespace pamiro {
namespace {
// Until start-up applies the tool's own convention, the process has the
// platform's neutral default.
DateConvention& Current() {
  static DateConvention convention;
  return convention;
}
}  // namespace

DateConvention YearMonthDayConvention(bool century) {
  DateConvention c;
  c.separator = '.';
  c.order = DateConvention::Order::kYearMonthDay;
  c.short_format = century ? "yyyy.mm.dd" : "yy.mm.dd";
  return c;
}

const DateConvention& ProcessDateConvention() { return Current(); }
void SetProcessDateConvention(const DateConvention& convention) {
  Current() = convention;
}

}  // namespace pamiro
