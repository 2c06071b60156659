#include "app/startup.h"

#include "common/date_convention.h"

namespace pamiro::app {

void ApplyDateConvention(bool century) {
  DateConvention c;
  c.separator = '.';
  c.order = DateConvention::Order::kYearMonthDay;
  c.short_format = century ? "yyyy.mm.dd" : "yy.mm.dd";
  SetProcessDateConvention(c);
}

bool FilesAreFree(platform::FileSystem& fs, const std::string& data_dir) {
  for (const char* name : {"/main.dbf", "/cont.dbf", "/tong.dbf"}) {
    const std::string path = data_dir + name;
    if (!fs.FileExists(path)) return false;
    if (!fs.Open(path, platform::Access::kRead, platform::Share::kExclusive)
             .ok())
      return false;
  }
  return true;
}

}  // namespace pamiro::app
