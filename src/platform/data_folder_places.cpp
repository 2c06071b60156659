// The path logic of the data folder's places, the same on every system; the
// questions to the system are in data_folder_places_{posix,win32}.cpp.
#include "platform/data_folder_places.h"

#include <cctype>

#include "platform/file_system.h"
#include "platform/path.h"

namespace pamiro::platform {
namespace {

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && IsPathSeparator(path.back()) && path.back() != ':')
    path.pop_back();
  return path;
}

bool SamePath(const std::string& a, const std::string& b) {
#ifdef _WIN32
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (IsPathSeparator(a[i]) && IsPathSeparator(b[i])) continue;
    if (!SameNameIgnoringCase(a.substr(i, 1), b.substr(i, 1))) return false;
  }
  return true;
#else
  return a == b;
#endif
}

}  // namespace

bool IsInsideDirectory(const std::string& dir_in,
                       const std::string& parent_in) {
  const std::string dir = WithoutTrailingSeparators(dir_in);
  const std::string parent = WithoutTrailingSeparators(parent_in);
  if (parent.empty() || dir.size() < parent.size()) return false;
  if (!SamePath(dir.substr(0, parent.size()), parent)) return false;
  if (dir.size() == parent.size()) return true;
  return IsPathSeparator(parent.back()) || IsPathSeparator(dir[parent.size()]);
}

std::string VirtualStoreFolder(const std::string& local_app_data,
                               const std::string& dir) {
  if (local_app_data.empty() || dir.size() < 2 || dir[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(dir[0])))
    return "";
  std::string rest = WithoutTrailingSeparators(dir.substr(2));
  while (!rest.empty() && IsPathSeparator(rest.front())) rest.erase(0, 1);
  const std::string store = JoinPath(local_app_data, "VirtualStore");
  return rest.empty() ? store : JoinPath(store, rest);
}

}  // namespace pamiro::platform
