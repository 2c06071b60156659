// DiagnoseFile in steps:
//  1. No file at the path: -1, nothing shown.
//  2. The encryption gate; a refusal gives -1.
//  3. The raw scan (raw_scanner.h) under the process's date convention.
//  4. The closing message, then the number of records repaired.
#include "repair/diagnose_file.h"

#include <ctime>
#include <limits>

#include "common/date_convention.h"
#include "repair/raw_scanner.h"
#include "repair/scan_report.h"

namespace pamiro::repair {

int CurrentLocalYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

int DiagnoseFile(DiagnoseContext& context, const std::string& path) {
  if (!context.fs.FileExists(path)) return -1;
  if (context.gate && !context.gate(path)) return -1;
  ScanOptions options;
  options.convention = ProcessDateConvention();
  options.current_year = context.current_year;
  ScanCounts counts = ScanAndRepair(context.fs, path, context.ui.gauge(), options);
  context.ui.ShowMessage(ScanClosingMessage(path, counts));
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  return int(std::min(counts.records_fixed, kMax));
}

}  // namespace pamiro::repair
