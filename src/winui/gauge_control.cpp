// The progress bar as a child window of its own: it paints the part done in
// red over the window's background and, when that part changes, paints at
// once and lets the window repaint while the long pass goes on.
#include "winui/gauge_control.h"

#include <algorithm>

#include "winui/window_class.h"

namespace pamiro::winui {
namespace {

constexpr wchar_t kClassName[] = L"PamiroGauge";

}  // namespace

GaugeControl::GaugeControl(HWND parent) {
  RegisterWindowClass(kClassName, &GaugeControl::WndProc);
  hwnd_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                          parent, nullptr, GetModuleHandleW(nullptr), this);
}

void GaugeControl::SetMaxValue(int64_t max) {
  max_ = max;
  if (progress_ > max_) progress_ = std::max<int64_t>(max_, 0);
  RepaintIfChanged();
}

void GaugeControl::SetProgress(int64_t progress) {
  progress_ = std::clamp<int64_t>(progress, 0, std::max<int64_t>(max_, 0));
  RepaintIfChanged();
}

int GaugeControl::FilledWidth() const {
  if (max_ <= 0 || !hwnd_) return 0;
  RECT r;
  GetClientRect(hwnd_, &r);
  return int(double(r.right) * double(progress_) / double(max_));
}

void GaugeControl::RepaintIfChanged() {
  const int w = FilledWidth();
  if (w != shown_width_) {
    shown_width_ = w;
    if (IsWindowVisible(hwnd_)) {
      InvalidateRect(hwnd_, nullptr, FALSE);
      UpdateWindow(hwnd_);  // no message loop runs during the work
    }
  }
  if (on_change_) on_change_();
}

void GaugeControl::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  ++paint_count_;
  RECT r;
  GetClientRect(hwnd_, &r);
  const int w = FilledWidth();
  shown_width_ = w;
  RECT filled{0, 0, w, r.bottom};
  RECT rest{w, 0, r.right, r.bottom};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &filled, red);
  DeleteObject(red);
  FillRect(dc, &rest, GetSysColorBrush(COLOR_BTNFACE));
  EndPaint(hwnd_, &ps);
}

LRESULT CALLBACK GaugeControl::WndProc(HWND hwnd, UINT msg, WPARAM wp,
                                       LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self =
      reinterpret_cast<GaugeControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_PAINT:
      if (self) {
        self->Paint();
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      return 1;  // Paint covers every pixel
    case WM_NCDESTROY:
      if (self) self->hwnd_ = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace pamiro::winui
