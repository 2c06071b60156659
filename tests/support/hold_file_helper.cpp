// Another program holding a file, for the Windows platform tests: opens the
// file named by its first argument with the access and sharing its second
// argument names, prints "held" and keeps the handle until its standard input
// closes.
//   hold_file_helper <path> read|write|exclusive
#include <windows.h>

#include <cstdio>
#include <cstring>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (wcscmp(argv[2], L"write") == 0) access |= GENERIC_WRITE;
  if (wcscmp(argv[2], L"exclusive") == 0) share = 0;
  HANDLE h = CreateFileW(argv[1], access, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("failed %lu\n", GetLastError());
    std::fflush(stdout);
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char c;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) &&
         got == 1) {
  }
  CloseHandle(h);
  return 0;
}
