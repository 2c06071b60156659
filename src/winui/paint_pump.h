// Keeping the window alive while a button's work runs inside its click: the
// windows of this thread repaint and answer what other programs send them, and
// nothing the user types or clicks is taken. So the desktop never takes the
// window for hung, and a message box that was just closed leaves no hole.
#pragma once

#include <cstdint>

namespace pamiro::winui {

// Dispatches waiting paint, posted, timer and sent messages; drops keyboard and
// mouse messages that were posted. A WM_QUIT found on the way is posted again,
// so the main loop still ends.
void PumpWithoutInput();

// Removes the keyboard and mouse input that waited while the work ran, so a
// click made during a long pass does not start another action after it.
void DropWaitingInput();

// PumpWithoutInput at most once per interval, for calls in a tight loop.
class ThrottledPump {
 public:
  explicit ThrottledPump(uint32_t interval_ms = 30)
      : interval_ms_(interval_ms) {}
  void Step();

 private:
  uint32_t interval_ms_;
  uint64_t last_ = 0;
};

}  // namespace pamiro::winui
