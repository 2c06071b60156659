// File helpers of the zip and restore tests: a scratch directory that removes
// itself, whole file reads and writes, and the paths of the committed test
// archives.
#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace pamiro::testing {

inline std::string ArchivePath(const std::string& name) {
  return std::string(PAMIRO_TESTDATA) + "/zip/" + name;
}
inline std::string PayloadPath(const std::string& name) {
  return std::string(PAMIRO_TESTDATA) + "/zip/payload/" + name;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}
inline void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Names in a directory (files and directories alike, symbolic links too).
inline std::set<std::string> ListNames(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

class ScratchDir {
 public:
  ScratchDir() {
#ifdef _WIN32
    // No mkdtemp: a name from the clock and a counter, made or refused whole.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto stamp =
          std::chrono::steady_clock::now().time_since_epoch().count();
      std::filesystem::path p = std::filesystem::temp_directory_path() /
                                ("pamiro-zip-" + std::to_string(stamp) + "-" +
                                 std::to_string(counter++));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) path_ = p.string();
    }
#else
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pamiro-zip-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
#endif
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace pamiro::testing
