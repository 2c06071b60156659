// Gauge1: the thin red progress bar along the bottom edge of the main window.
// Long passes run inside a button's click, so the bar paints itself at once
// whenever the part it shows changes, and only then; after such a change the
// window is given a chance to repaint (see `on_change`).
#pragma once

#include <cstdint>
#include <functional>

#include "ui/ui.h"
#include "winui/win32.h"

namespace pamiro::winui {

class GaugeControl : public Gauge {
 public:
  // Creates the bar as a child of `parent`; it has no border and no text.
  explicit GaugeControl(HWND parent);
  GaugeControl(const GaugeControl&) = delete;
  GaugeControl& operator=(const GaugeControl&) = delete;

  void SetMaxValue(int64_t max) override;
  void SetProgress(int64_t progress) override;
  int64_t MaxValue() const override { return max_; }
  int64_t Progress() const override { return progress_; }

  HWND hwnd() const { return hwnd_; }
  // The width in pixels of the red part for the current values.
  int FilledWidth() const;
  // How often the bar has painted itself; lets tests see that it repaints.
  int paint_count() const { return paint_count_; }
  // Called after each change of the values, painted or not.
  void set_on_change(std::function<void()> f) { on_change_ = std::move(f); }

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Paint();
  void RepaintIfChanged();

  HWND hwnd_ = nullptr;
  int64_t max_ = 100;
  int64_t progress_ = 0;
  int shown_width_ = 0;
  int paint_count_ = 0;
  std::function<void()> on_change_;
};

}  // namespace pamiro::winui
