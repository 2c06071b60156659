// A progress bar stand-in that shows nothing: it keeps the maximum and the
// progress it is given, for the work that reads them back. Tests that look at
// the progress use RecordingGauge (scripted_ui.h), which builds on it.
#pragma once

#include <cstdint>

#include "ui/ui.h"

namespace pamiro::testing {

class QuietGauge : public Gauge {
 public:
  void SetMaxValue(int64_t max) override { max_ = max; }
  void SetProgress(int64_t progress) override { progress_ = progress; }
  int64_t MaxValue() const override { return max_; }
  int64_t Progress() const override { return progress_; }

 private:
  int64_t max_ = 100;
  int64_t progress_ = 0;
};

}  // namespace pamiro::testing
