#include "winui/look.h"

#include "winui/resource_ids.h"

namespace pamiro::winui {
namespace {

// Calls of Windows 10 and later, looked up once; null where missing.
struct DpiCalls {
  UINT(WINAPI* get_dpi_for_window)(HWND) = nullptr;
  BOOL(WINAPI* adjust_rect_for_dpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
  BOOL(WINAPI* spi_for_dpi)(UINT, UINT, void*, UINT, UINT) = nullptr;

  DpiCalls() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return;
    get_dpi_for_window = reinterpret_cast<decltype(get_dpi_for_window)>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    adjust_rect_for_dpi =
        reinterpret_cast<decltype(adjust_rect_for_dpi)>(reinterpret_cast<void*>(
            GetProcAddress(user32, "AdjustWindowRectExForDpi")));
    spi_for_dpi =
        reinterpret_cast<decltype(spi_for_dpi)>(reinterpret_cast<void*>(
            GetProcAddress(user32, "SystemParametersInfoForDpi")));
  }
};

const DpiCalls& Calls() {
  static const DpiCalls calls;
  return calls;
}

UINT SystemDpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? UINT(dpi) : 96;
}

}  // namespace

UINT WindowDpi(HWND hwnd) {
  if (hwnd && Calls().get_dpi_for_window) {
    const UINT dpi = Calls().get_dpi_for_window(hwnd);
    if (dpi) return dpi;
  }
  return SystemDpi();
}

int Scale(int pixels, UINT dpi) { return MulDiv(pixels, int(dpi), 96); }

RECT WindowRectForClient(int w, int h, DWORD style, DWORD ex_style, UINT dpi) {
  RECT r{0, 0, w, h};
  if (Calls().adjust_rect_for_dpi)
    Calls().adjust_rect_for_dpi(&r, style, FALSE, ex_style, dpi);
  else
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  OffsetRect(&r, -r.left, -r.top);
  return r;
}

LOGFONTW MessageLogFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (Calls().spi_for_dpi &&
      Calls().spi_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0,
                          dpi))
    return metrics.lfMessageFont;
  metrics = NONCLIENTMETRICSW{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics,
                             0)) {
    // Without the metrics: the stock GUI font describes the same role.
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONTW),
               &metrics.lfMessageFont);
  }
  LOGFONTW font = metrics.lfMessageFont;
  // The metrics are given at the system DPI.
  font.lfHeight = MulDiv(font.lfHeight, int(dpi), int(SystemDpi()));
  return font;
}

HFONT CreateWindowFont(UINT dpi) {
  const LOGFONTW font = MessageLogFont(dpi);
  return CreateFontIndirectW(&font);
}

namespace {
// A named callback rather than a lambda: on 32-bit Windows an enumeration
// callback is __stdcall, which a lambda's function pointer is not.
BOOL CALLBACK SetChildFont(HWND child, LPARAM font) {
  SendMessageW(child, WM_SETFONT, WPARAM(font), TRUE);
  return TRUE;
}
}  // namespace

void ApplyFont(HWND window, HFONT font) {
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  EnumChildWindows(window, SetChildFont, reinterpret_cast<LPARAM>(font));
}

HICON LoadToolIcon(int size) {
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PAMIRO_TOOL_ICON),
                 IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
}

void CentreOnScreen(HWND window) {
  RECT frame;
  GetWindowRect(window, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  RECT area;
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY),
                      &monitor))
    area = monitor.rcWork;
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top;
  const int x = area.left + (area.right - area.left - w) / 2;
  const int y = area.top + (area.bottom - area.top - h) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE MeasureText(HWND window, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), int(text.size()), &r,
            DT_CALCRECT | DT_LEFT | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

RECT ChildRect(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r),
                  2);
  return r;
}

}  // namespace pamiro::winui
