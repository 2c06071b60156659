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

// The directory part of `path` up to and including its last separator; ""
// for a bare name.
inline std::string DirectoryPart(const std::string& path) {
  const size_t cut = LastSeparator(path);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The name after the last separator; the whole `path` for a bare name.
inline std::string BaseName(const std::string& path) {
  const size_t cut = LastSeparator(path);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The base name without its last extension ("main" for ".../main.dbf"); a
// dot inside a directory part is no extension.
inline std::string BaseStem(const std::string& path) {
  const std::string base = BaseName(path);
  const size_t dot = base.find_last_of('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

// `path` with its extension replaced by `ext` (which carries its dot), or
// with `ext` added when the name has none.
inline std::string WithExtension(const std::string& path,
                                 const std::string& ext) {
  const size_t cut = LastSeparator(path);
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (cut != std::string::npos && dot < cut))
    return path + ext;
  return path.substr(0, dot) + ext;
}

}  // namespace pamiro::platform
