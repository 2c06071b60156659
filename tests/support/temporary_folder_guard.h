// Points the system's temporary folder at a folder of the test's own for the
// guard's life (TMPDIR on POSIX, TMP and TEMP on Windows), so that a test
// knows which folders lie inside it and which do not, wherever the tree was
// checked out: a checkout under /tmp lies in the usual temporary folder.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace pamiro::testing {

class TemporaryFolderGuard {
 public:
  explicit TemporaryFolderGuard(const std::string& dir) {
#ifdef _WIN32
    for (const char* name : {"TMP", "TEMP"}) Set(name, dir);
#else
    Set("TMPDIR", dir);
#endif
  }
  ~TemporaryFolderGuard() {
    for (const auto& [name, value] : saved_) Restore(name, value);
  }
  TemporaryFolderGuard(const TemporaryFolderGuard&) = delete;
  TemporaryFolderGuard& operator=(const TemporaryFolderGuard&) = delete;

 private:
  void Set(const std::string& name, const std::string& value) {
#ifdef _WIN32
    const std::wstring wide_name = platform::Widen(name);
    std::optional<std::string> old;
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (n > 0) {
      std::wstring buf(n, L'\0');
      const DWORD got =
          GetEnvironmentVariableW(wide_name.c_str(), buf.data(), n);
      buf.resize(got);
      old = platform::Narrow(buf);
    }
    saved_.emplace_back(name, old);
    SetEnvironmentVariableW(wide_name.c_str(), platform::Widen(value).c_str());
#else
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name,
                        old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
#endif
  }
  static void Restore(const std::string& name,
                      const std::optional<std::string>& value) {
#ifdef _WIN32
    SetEnvironmentVariableW(platform::Widen(name).c_str(),
                            value ? platform::Widen(*value).c_str() : nullptr);
#else
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
#endif
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace pamiro::testing
