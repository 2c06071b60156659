#include "platform/data_dir.h"

#include <unistd.h>

#include <vector>

namespace pamiro::platform {

std::string ExecutableDirectory() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "./";
  std::string path(buf.data(), size_t(n));
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string DataDirFrom(const std::string& dir) {
  // The root's text is one character long; anything longer loses its separator.
  constexpr size_t kRootLength = 1;
  if (dir.size() > kRootLength && dir.back() == '/') return dir.substr(0, dir.size() - 1);
  return dir;
}

}  // namespace pamiro::platform
