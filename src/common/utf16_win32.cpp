// The conversions between UTF-16 and the code pages, through the system's own
// tables: each asks the size first, then converts into a buffer of that size.
#include "common/utf16.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace pamiro {
namespace {

// `text` in `code_page` into *out with the conversion's `flags`; false when the
// system refuses it.
bool ToWide(UINT code_page, DWORD flags, std::string_view text,
            std::wstring* out) {
  out->clear();
  if (text.empty()) return true;
  const int n = MultiByteToWideChar(code_page, flags, text.data(),
                                    int(text.size()), nullptr, 0);
  if (n <= 0) return false;
  out->resize(size_t(n));
  return MultiByteToWideChar(code_page, flags, text.data(), int(text.size()),
                             out->data(), n) == n;
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
  std::wstring out;
  ToWide(CP_UTF8, 0, utf8, &out);  // a refusal leaves what it wrote, or nothing
  return out;
}

bool WidenExactly(unsigned code_page, std::string_view text,
                  std::wstring* out) {
  return ToWide(UINT(code_page), MB_ERR_INVALID_CHARS, text, out);
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(),
                        n, nullptr, nullptr);
  return out;
}

}  // namespace pamiro
