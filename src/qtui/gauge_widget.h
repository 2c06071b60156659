// Gauge1: the thin red progress bar along the bottom edge of the main window.
// Long passes run without an event loop, so the bar repaints itself at once
// whenever the part it shows changes, and only then.
#pragma once

#include <QWidget>
#include <functional>

#include "ui/ui.h"

namespace pamiro::qtui {

class GaugeWidget : public QWidget, public Gauge {
  Q_OBJECT

 public:
  explicit GaugeWidget(QWidget* parent = nullptr);

  void SetMaxValue(int64_t max) override;
  void SetProgress(int64_t progress) override;
  int64_t MaxValue() const override { return max_; }
  int64_t Progress() const override { return progress_; }

  // The width in pixels of the red part for the current values.
  int FilledWidth() const;
  // How often the bar has painted itself; lets tests see that it repaints.
  int paint_count() const { return paint_count_; }
  // Called at every step (SetMaxValue, SetProgress): the window uses it to
  // deliver its events during long passes.
  void SetOnStep(std::function<void()> on_step) {
    on_step_ = std::move(on_step);
  }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void RepaintIfChanged();

  int64_t max_ = 100;
  int64_t progress_ = 0;
  int shown_width_ = 0;
  int paint_count_ = 0;
  std::function<void()> on_step_;
};

}  // namespace pamiro::qtui
