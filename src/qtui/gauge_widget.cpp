#include "qtui/gauge_widget.h"

#include <QPainter>

namespace pamiro::qtui {

GaugeWidget::GaugeWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void GaugeWidget::SetMaxValue(int64_t max) {
  max_ = max;
  if (progress_ > max_) progress_ = max_;
  RepaintIfChanged();
  if (on_step_) on_step_();
}

void GaugeWidget::SetProgress(int64_t progress) {
  progress_ = std::clamp<int64_t>(progress, 0, std::max<int64_t>(max_, 0));
  RepaintIfChanged();
  if (on_step_) on_step_();
}

int GaugeWidget::FilledWidth() const {
  if (max_ <= 0) return 0;
  return int(double(width()) * double(progress_) / double(max_));
}

void GaugeWidget::RepaintIfChanged() {
  int w = FilledWidth();
  if (w == shown_width_) return;
  shown_width_ = w;
  if (isVisible()) repaint();  // no event loop runs during the work
}

void GaugeWidget::paintEvent(QPaintEvent*) {
  ++paint_count_;
  QPainter p(this);
  int w = FilledWidth();
  shown_width_ = w;
  p.fillRect(0, 0, w, height(), Qt::red);
  p.fillRect(w, 0, width() - w, height(), palette().color(QPalette::Window));
}

}  // namespace pamiro::qtui
