/*
 * Finds the running executable's directory, trailing slash included, through the /proc/self/exe
 * link, and falls back to "./" when that fails.
 */
#include <unistd.h>

#include <vector>

#include "platform/data_dir.h"

namespace pamiro::platform {

std::string ExecutableDirectory() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "./";
  std::string path(buf.data(), size_t(n));
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace pamiro::platform
