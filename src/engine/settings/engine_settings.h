// The engine's process-wide settings: four-digit years in date texts, the date
// format, whether navigation passes over deleted records, and SET EXACT for
// string comparisons. The main window sets them once at start-up; every table
// reads them at the moment it moves.
#pragma once

namespace pamiro::engine {

enum class DateFormat { kAmerican = 0, kAnsi = 1 };

struct EngineSettings {
  bool century = false;
  DateFormat date_format = DateFormat::kAmerican;
  bool deleted = false;  // true: records marked deleted are hidden
  bool exact = false;    // SET EXACT for = != < <= > >= on strings
};

// The settings in force for the whole process (one user-interface thread).
EngineSettings& Settings();

}  // namespace pamiro::engine
