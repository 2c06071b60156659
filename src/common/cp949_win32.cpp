// Code page 949 through the system's own tables.
#include <vector>

#include "common/cp949.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace pamiro {
namespace {

constexpr UINT kCp949 = 949;

void Wipe(std::vector<wchar_t>& v) {
  WipeBytes(v.data(), v.size() * sizeof(wchar_t));
}

// UTF-16 of `in` in code page `cp`; false when a byte sequence does not decode.
bool ToWide(UINT cp, std::string_view in, std::vector<wchar_t>* out) {
  out->clear();
  if (in.empty()) return true;
  const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in.data(),
                                    int(in.size()), nullptr, 0);
  if (n <= 0) return false;
  out->resize(size_t(n));
  return MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in.data(),
                             int(in.size()), out->data(), n) == n;
}

}  // namespace

std::optional<std::string> Utf8ToCp949(std::string_view utf8) {
  std::vector<wchar_t> wide;
  if (!ToWide(CP_UTF8, utf8, &wide)) return std::nullopt;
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
  std::vector<wchar_t> wide;
  if (!ToWide(kCp949, cp949, &wide)) return std::nullopt;
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(),
                        n, nullptr, nullptr);
  Wipe(wide);
  if (n <= 0) return std::nullopt;
  return out;
}

}  // namespace pamiro
