/* A program made to fail the shipped-file check: another product's version
   resource, a requested execution level, and two imports a shipped file must
   not have. Built, never run. */
#define _WIN32_WINNT 0x0A00
#include <windows.h>

int main(void) {
  FILETIME now;
  SYSTEMTIME clock;
  GetSystemTimePreciseAsFileTime(&now);
  FileTimeToSystemTime(&now, &clock);
  return SetSystemTime(&clock) ? 0 : 1;
}
