// How the tool writes paths: the separator it puts between a directory and a
// name, so that a path shown to the user reads as the platform writes it
// ("C:\PamiroV2\main.dbf" on Windows, "/home/u/pamiro/main.dbf" elsewhere).
// Every file call accepts '/' as well; on Windows '\' and ':' end a directory
// part too.
#pragma once

#include <string>

namespace pamiro::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kSeparatorChars = "\\/:";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kSeparatorChars = "/";
#endif

// True for a character that ends a directory part on this platform.
inline bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/' || c == ':';
#else
  return c == '/';
#endif
}

// `dir`, the separator, then `name`; a `dir` that already ends with a
// separator (a root such as "/" or "C:\\") gets none added.
inline std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && IsPathSeparator(dir.back())) return dir + name;
  return dir + kPathSeparator + name;
}

// Position of the last separator in `path`, or npos.
inline size_t LastSeparator(const std::string& path) {
  return path.find_last_of(kSeparatorChars);
}

}  // namespace pamiro::platform
