// The look shared by the tool's windows: the system's own dialog font asked for
// by its role, sizes scaled to the window's DPI, the tool's icon, placement in
// the centre of the screen, and text measurement for labels that size
// themselves to their text.
#pragma once

#include <string>

#include "winui/win32.h"

namespace pamiro::winui {

// The DPI a window is shown at: its monitor's under per-monitor awareness, the
// system's otherwise.
UINT WindowDpi(HWND hwnd);

// A length given in pixels at 96 DPI, at `dpi`.
int Scale(int pixels, UINT dpi);

// The window rectangle, at (0, 0), whose client area is w x h at `dpi`.
RECT WindowRectForClient(int w, int h, DWORD style, DWORD ex_style, UINT dpi);

// The system's message font (the font of dialogs and message boxes, whatever
// its name on this system) for `dpi`. The caller deletes it.
LOGFONTW MessageLogFont(UINT dpi);
HFONT CreateWindowFont(UINT dpi);

// Sets `font` on the window and every control in it.
void ApplyFont(HWND window, HFONT font);

// The tool's icon at a size in pixels, from the executable's resources.
HICON LoadToolIcon(int size);

// Moves a top-level window into the centre of the work area of its monitor.
void CentreOnScreen(HWND window);

// The size `text` takes in `font`, lines broken at "\r\n".
SIZE MeasureText(HWND window, HFONT font, const std::wstring& text);

// The position and size of a child, in its parent's client coordinates.
RECT ChildRect(HWND child);

}  // namespace pamiro::winui
