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

const DateConvention& ProcessDateConvention() { return Current(); }
void SetProcessDateConvention(const DateConvention& convention) {
  Current() = convention;
}

}  // namespace pamiro
