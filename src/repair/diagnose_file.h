// DiagnoseFile: the ledger's byte-level diagnosis behind the repair button. The
// file is tested for existence, passed through the encryption gate, scanned and
// repaired in place, and the outcome is reported in a message box.
#pragma once

#include <functional>
#include <string>

#include "platform/file_system.h"
#include "ui/ui.h"

namespace pamiro::repair {

struct DiagnoseContext {
  platform::FileSystem& fs;
  Ui& ui;
  // The encryption gate: lets the file through (true) or refuses it (false).
  // When empty, every file goes straight to the scan.
  std::function<bool(const std::string& path)> gate;
  // The year of the local date, for two-number dates and two-digit years.
  int current_year;
};

// Returns -1 when the file is missing or the gate refuses it, otherwise the
// number of records repaired. Throws FileOpenError when the file cannot be opened
// exclusively for reading and writing.
int DiagnoseFile(DiagnoseContext& context, const std::string& path);

// The year of the local date.
int CurrentLocalYear();

}  // namespace pamiro::repair
