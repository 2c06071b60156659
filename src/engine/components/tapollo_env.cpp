// TApolloEnv: writes the engine settings and the process's date convention.
#include "engine/components/tapollo_env.h"

#include "common/date_convention.h"
#include "engine/settings/engine_settings.h"

namespace pamiro::engine {

bool TApolloEnv::Century() const { return Settings().century; }

void TApolloEnv::SetCentury(bool on) {
  Settings().century = on;
  if (!on) return;
  DateConvention c = ProcessDateConvention();
  size_t yy = c.short_format.find("yy");
  // "yyyy" also contains "yy", so without the second test "yyyy.mm.dd" would grow to
  // "yyyyyy.mm.dd".
  if (yy != std::string::npos &&
      c.short_format.find("yyyy") == std::string::npos) {
    c.short_format.replace(yy, 2, "yyyy");
    SetProcessDateConvention(c);
  }
}

TDateFormat TApolloEnv::DateFormat() const {
  return Settings().date_format == engine::DateFormat::kAnsi
             ? TDateFormat::dfAnsi
             : TDateFormat::dfAmerican;
}

void TApolloEnv::SetDateFormat(TDateFormat format) {
  if (format != TDateFormat::dfAnsi) {
    Settings().date_format = engine::DateFormat::kAmerican;
    return;
  }
  Settings().date_format = engine::DateFormat::kAnsi;
  SetProcessDateConvention(YearMonthDayConvention(Settings().century));
}

bool TApolloEnv::Deleted() const { return Settings().deleted; }
void TApolloEnv::SetDeleted(bool on) { Settings().deleted = on; }

}  // namespace pamiro::engine
