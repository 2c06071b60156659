// TApolloEnv: the engine's process-wide settings as a component: four-digit
// years, the date format (which also sets the process's date convention) and
// the hiding of deleted records from all navigation.
#pragma once

namespace pamiro::engine {

enum class TDateFormat { dfAmerican, dfAnsi };

class TApolloEnv {
 public:
  bool Century() const;
  // On: the engine reads and writes four-digit years; a "yy" in the process's
  // short date format becomes "yyyy".
  void SetCentury(bool on);
  TDateFormat DateFormat() const;
  // dfAnsi: year.month.day; the process's date convention becomes '.' with
  // "yy.mm.dd" ("yyyy.mm.dd" while the century is on).
  void SetDateFormat(TDateFormat format);
  bool Deleted() const;
  // On: every table passes over records marked deleted when it moves.
  void SetDeleted(bool on);
};

}  // namespace pamiro::engine
