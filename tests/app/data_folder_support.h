// Files of a data folder made and read through the platform's own file
// services, so that folders with Hangul names work on Windows too (the C++
// library's narrow paths there are in the system's code page, not UTF-8).
#pragma once

#include <map>
#include <string>

#include "common/status.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace pamiro::testing {

inline platform::FileSystem& Fs() { return platform::FileSystem::Default(); }

inline void PutFile(const std::string& path, const std::string& bytes) {
  auto file = Fs().Create(path);
  if (!file.ok()) throw std::runtime_error(file.status().message());
  Status s = (*file)->WriteAt(0, bytes.data(), bytes.size());
  if (!s.ok()) throw std::runtime_error(s.message());
}

inline std::string GetFile(const std::string& path) {
  auto file =
      Fs().Open(path, platform::Access::kRead, platform::Share::kDenyNone);
  if (!file.ok()) return "<" + file.status().message() + ">";
  auto size = (*file)->Size();
  std::string bytes(size.ok() ? size_t(*size) : 0, '\0');
  size_t got = 0;
  (void)(*file)->ReadAt(0, bytes.data(), bytes.size(), &got);
  bytes.resize(got);
  return bytes;
}

// The files directly in `dir`, with their bytes.
inline std::map<std::string, std::string> FilesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  auto list = Fs().List(dir, "*.*", platform::kAttrAnyFile);
  if (!list.ok()) return files;
  for (const platform::DirEntry& e : *list) {
    if (e.attr & platform::kAttrDirectory) continue;
    files[e.name] = GetFile(platform::JoinPath(dir, e.name));
  }
  return files;
}

inline bool DirectoryExists(const std::string& path) {
  auto list = Fs().List(path, "*.*", platform::kAttrAnyFile);
  return list.ok();
}

}  // namespace pamiro::testing
