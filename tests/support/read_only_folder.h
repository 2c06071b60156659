// A file system whose one folder refuses every change inside it, as a
// read-only folder refuses a user: for tests of that refusal on systems where
// the permission bits do not stop this process (a super-user that keeps its
// bypass, a file system without permissions). Elsewhere it forwards.
#pragma once

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/forwarding_file_system.h"
#include "platform/path.h"

namespace pamiro::testing {

class ReadOnlyFolder : public platform::ForwardingFileSystem {
 public:
  explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {}

  Result<std::unique_ptr<platform::File>> Create(
      const std::string& path) override {
    if (Inside(path)) return Refusal(path);
    return base().Create(path);
  }
  Result<std::unique_ptr<platform::File>> CreateNew(
      const std::string& path) override {
    if (Inside(path)) return Refusal(path);
    return base().CreateNew(path);
  }
  Result<std::unique_ptr<platform::File>> CreateUnnamed(
      const std::string& dir) override {
    if (dir == folder_) return Refusal(dir);
    return base().CreateUnnamed(dir);
  }
  Status CreateDirectory(const std::string& path) override {
    if (Inside(path)) return Refusal(path);
    return base().CreateDirectory(path);
  }
  Status RemoveFile(const std::string& path) override {
    if (Inside(path)) return Refusal(path);
    return base().RemoveFile(path);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    if (Inside(from) || Inside(to)) return Refusal(to);
    return base().Rename(from, to);
  }
  Status RenameNoReplace(const std::string& from,
                         const std::string& to) override {
    if (Inside(from) || Inside(to)) return Refusal(to);
    return base().RenameNoReplace(from, to);
  }

 private:
  // Whether `path` names an entry directly inside the folder.
  bool Inside(const std::string& path) const {
    const size_t end = platform::LastSeparator(path);
    return end != std::string::npos && path.compare(0, end, folder_) == 0 &&
           end == folder_.size();
  }
  // What the platform reports for EACCES.
  static Status Refusal(const std::string& path) {
    return Status::IOError(path + ": " + std::strerror(EACCES));
  }

  std::string folder_;
};

}  // namespace pamiro::testing
