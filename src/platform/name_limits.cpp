// The platform's path limits, counted in its own units: UTF-16 units on
// Windows, bytes elsewhere.
#include "platform/name_limits.h"

#include "platform/path.h"

namespace pamiro::platform {
namespace {

// UTF-16 units of a UTF-8 text: one for each character, two for one past
// U+FFFF (a four-byte sequence). Invalid bytes count one each.
size_t Utf16Units(const std::string& utf8, size_t from, size_t to) {
  size_t units = 0;
  for (size_t i = from; i < to; ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

size_t PlatformUnits(const std::string& text, size_t from, size_t to) {
#ifdef _WIN32
  return Utf16Units(text, from, to);
#else
  (void)Utf16Units;
  (void)text;
  return to - from;
#endif
}

}  // namespace

bool PathFitsPlatform(const std::string& path, bool directory) {
  const size_t limit = directory ? kMaxNewDirectoryUnits : kMaxPathUnits;
  if (PlatformUnits(path, 0, path.size()) > limit) return false;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) continue;
    if (PlatformUnits(path, start, i) > kMaxNameUnits) return false;
    start = i + 1;
  }
  return true;
}

}  // namespace pamiro::platform
