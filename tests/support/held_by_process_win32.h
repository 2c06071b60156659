// Another program holding a file on Windows: a second process (the helper
// executable HOLD_FILE_HELPER, started with CreateProcessW) opens the file the
// way a program such as the bookkeeping application does - granting others
// reading and writing but not deletion - or exclusively, and keeps it open
// until the holder goes out of scope.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/win32.h"

namespace pamiro::testing {

class HeldByProcess {
 public:
  // `mode`: "read", "write" or "exclusive".
  HeldByProcess(const std::string& path, const std::string& mode) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read, out_write, in_read;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !CreatePipe(&in_read, &in_write_, &inherit, 0))
      std::abort();
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(in_write_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + platform::Widen(HOLD_FILE_HELPER) +
                           L"\" \"" + platform::Widen(path) + L"\" " +
                           platform::Widen(mode);
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &si, &process_))
      std::abort();
    CloseHandle(out_write);
    CloseHandle(in_read);
    char answer[16] = {};
    DWORD got = 0;
    ::ReadFile(out_read, answer, sizeof answer - 1, &got, nullptr);
    CloseHandle(out_read);
    if (std::string(answer, got).rfind("held", 0) != 0) std::abort();
  }
  ~HeldByProcess() {
    CloseHandle(in_write_);  // the helper's standard input ends: it lets go
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  HeldByProcess(const HeldByProcess&) = delete;
  HeldByProcess& operator=(const HeldByProcess&) = delete;

 private:
  HANDLE in_write_ = nullptr;
  PROCESS_INFORMATION process_{};
};

}  // namespace pamiro::testing
