// The scratch files of the fuzz entry points: a directory per entry point, in
// memory where the system has /dev/shm (so flushes cost nothing), and whole
// files written and read back.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pamiro::fuzz {

// A directory for one entry point, made once per process and emptied before
// each input; removed when the process ends normally.
class Scratch {
 public:
  explicit Scratch(const char* what) {
    namespace stdfs = std::filesystem;
    std::error_code ec;
    stdfs::path base =
        stdfs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
            ? stdfs::path("/dev/shm")
            : stdfs::temp_directory_path();
    dir_ = base / ("pamiro-fuzz-" + std::to_string(getpid()) + "-" + what);
    stdfs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Empties the directory and returns its path.
  std::string Fresh() {
    namespace stdfs = std::filesystem;
    std::error_code ec;
    for (auto& e : stdfs::directory_iterator(dir_, ec)) {
      stdfs::permissions(e.path(), stdfs::perms::owner_all,
                         stdfs::perm_options::add, ec);
      stdfs::remove_all(e.path(), ec);
    }
    return dir_.string();
  }

 private:
  std::filesystem::path dir_;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Names in `dir`, sorted.
inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pamiro::fuzz
