/* A program made to fail the shipped-file check: no version resource, and an
   import from shcore.dll, which Windows 7 does not have. Built, never run. */
#define _WIN32_WINNT 0x0A00
#include <windows.h>
#include <shellscalingapi.h>

int main(void) {
  UINT x = 0, y = 0;
  HMONITOR monitor = MonitorFromPoint((POINT){0, 0}, MONITOR_DEFAULTTOPRIMARY);
  return GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) == S_OK ? 0 : 1;
}
