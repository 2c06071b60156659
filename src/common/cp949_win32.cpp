// Code page 949 through the system's own tables, by way of UTF-16
// (common/utf16.h). The UTF-16 forms of a text pass through buffers that are
// wiped, since a password is converted here too.
#include "common/cp949.h"
#include "common/utf16.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace pamiro {
namespace {

constexpr UINT kCp949 = 949;

void Wipe(std::wstring& v) { WipeBytes(v.data(), v.size() * sizeof(wchar_t)); }

}  // namespace

std::optional<std::string> Utf8ToCp949(std::string_view utf8) {
  std::wstring wide;
  if (!WidenExactly(CP_UTF8, utf8, &wide)) {
    Wipe(wide);
    return std::nullopt;
  }
  if (wide.empty()) return std::string();
  BOOL used_default = FALSE;
  const int n =
      WideCharToMultiByte(kCp949, WC_NO_BEST_FIT_CHARS, wide.data(),
                          int(wide.size()), nullptr, 0, nullptr, &used_default);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(kCp949, WC_NO_BEST_FIT_CHARS, wide.data(),
                        int(wide.size()), out.data(), n, nullptr,
                        &used_default);
  Wipe(wide);
  if (n <= 0 || used_default) {
    WipeSecret(out);
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> Cp949ToUtf8(std::string_view cp949) {
  std::wstring wide;
  if (!WidenExactly(kCp949, cp949, &wide)) {
    Wipe(wide);
    return std::nullopt;
  }
  if (wide.empty()) return std::string();
  std::string out = Narrow(wide);
  Wipe(wide);
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace pamiro
