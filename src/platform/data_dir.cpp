#include "platform/data_dir.h"

#include "platform/path.h"

namespace pamiro::platform {

namespace {

// "/" on POSIX; "C:\" (or "C:/") and a lone separator on Windows.
bool IsRoot(const std::string& dir) {
  if (dir.size() == 1 && IsPathSeparator(dir[0])) return true;
#ifdef _WIN32
  if (dir.size() == 3 && dir[1] == ':' && IsPathSeparator(dir[2])) return true;
#endif
  return false;
}

}  // namespace

std::string DataDirFrom(const std::string& dir) {
  if (!dir.empty() && IsPathSeparator(dir.back()) && dir.back() != ':' &&
      !IsRoot(dir))
    return dir.substr(0, dir.size() - 1);
  return dir;
}

}  // namespace pamiro::platform
