#include <vector>

#include "platform/data_dir.h"
#include "platform/path.h"
#include "platform/win32.h"

namespace pamiro::platform {

std::string ExecutableDirectory() {
  // The buffer grows until the whole path fits (paths may pass MAX_PATH).
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return ".\\";
    if (n < buf.size()) {
      const std::string path = Narrow(std::wstring(buf.data(), n));
      const size_t sep = LastSeparator(path);
      return sep == std::string::npos ? ".\\" : path.substr(0, sep + 1);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace pamiro::platform
