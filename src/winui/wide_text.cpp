// The texts of the Win32 window: message box line breaks, the separators of
// the file dialogs and the text of a control, in UTF-16 through the
// platform's one conversion.
#include "winui/wide_text.h"

namespace pamiro::winui {

std::wstring MessageBoxText(std::string_view utf8) {
  const std::wstring in = Widen(utf8);
  std::wstring out;
  out.reserve(in.size() + 8);
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == L'\r') {
      out += L"\r\n";
      if (i + 1 < in.size() && in[i + 1] == L'\n') ++i;
    } else if (in[i] == L'\n') {
      out += L"\r\n";
    } else {
      out += in[i];
    }
  }
  return out;
}

std::wstring NativePath(std::string_view utf8) {
  std::wstring path = Widen(utf8);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::wstring WindowText(HWND h) {
  const int n = GetWindowTextLengthW(h);
  std::wstring text(size_t(n) + 1, L'\0');
  const int got = GetWindowTextW(h, text.data(), n + 1);
  text.resize(size_t(got < 0 ? 0 : got));
  return text;
}

}  // namespace pamiro::winui
