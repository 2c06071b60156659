#include "winui/paint_pump.h"

#include "winui/win32.h"

namespace pamiro::winui {
namespace {

bool IsInput(UINT msg) {
  return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
         (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
         (msg >= WM_NCMOUSEMOVE && msg <= WM_NCXBUTTONDBLCLK) ||
         msg == WM_INPUT;
}

}  // namespace

void PumpWithoutInput() {
  constexpr UINT kFilter =
      PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
  // A window that never validates its paint region would keep this loop going.
  constexpr int kMaxMessages = 500;
  MSG msg;
  for (int i = 0;
       i < kMaxMessages && PeekMessageW(&msg, nullptr, 0, 0, kFilter); ++i) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      return;
    }
    if (IsInput(msg.message)) continue;
    DispatchMessageW(&msg);
  }
}

void DropWaitingInput() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST,
                      PM_REMOVE | PM_NOYIELD)) {
  }
  while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST,
                      PM_REMOVE | PM_NOYIELD)) {
  }
  while (PeekMessageW(&msg, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK,
                      PM_REMOVE | PM_NOYIELD)) {
  }
}

void ThrottledPump::Step() {
  const uint64_t now = GetTickCount64();
  if (last_ != 0 && now - last_ < interval_ms_) return;
  last_ = now;
  PumpWithoutInput();
}

}  // namespace pamiro::winui
