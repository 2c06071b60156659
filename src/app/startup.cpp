// The date convention and the start-up check of the data files.
#include "app/startup.h"

#include "common/date_convention.h"
#include "data/data_set.h"

namespace pamiro::app {

void ApplyDateConvention(bool century) {
  SetProcessDateConvention(YearMonthDayConvention(century));
}

StartupCheck CheckDataFiles(platform::FileSystem& fs,
                            const std::string& data_dir) {
  if (!fs.FileExists(data_dir + "/" + data::kLedgerTable))
    return StartupCheck::kNotDataFolder;
  for (const char* name : data::kInUseChecked) {
    const std::string path = data_dir + "/" + name;
    if (!fs.FileExists(path)) continue;
    if (!fs.Open(path, platform::Access::kRead, platform::Share::kExclusive)
             .ok())
      return StartupCheck::kFilesHeld;
  }
  return StartupCheck::kReady;
}

}  // namespace pamiro::app
