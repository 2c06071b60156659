// The system's code page on Windows: the active code page of the narrow API
// (949 on a Korean Windows), asked of the system for each text.
#include "platform/name_limits.h"
#include "platform/win32.h"

namespace pamiro::platform {

size_t SystemCodePageLength(const std::string& utf8) {
  const std::wstring wide = Widen(utf8);
  if (wide.empty()) return 0;
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  return n > 0 ? size_t(n) : utf8.size();
}

}  // namespace pamiro::platform
