// A file system, and a file, that hand every call to another one. A test that
// injects a fault derives from them and overrides only the calls it breaks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace pamiro::platform {

class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> inner)
      : inner_(std::move(inner)) {}
  Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    return inner_->ReadAt(offset, buf, n, got);
  }
  Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
    return inner_->WriteAt(offset, buf, n);
  }
  Status Truncate(uint64_t size) override { return inner_->Truncate(size); }
  Result<uint64_t> Size() override { return inner_->Size(); }
  Status Sync() override { return inner_->Sync(); }
  const std::string& path() const override { return inner_->path(); }
  bool HeldElsewhere() override { return inner_->HeldElsewhere(); }
  Status GiveName(const std::string& path) override {
    return inner_->GiveName(path);
  }

 private:
  std::unique_ptr<File> inner_;
};

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& base = FileSystem::Default())
      : base_(base) {}

  std::string Resolve(const std::string& path) override {
    return base_.Resolve(path);
  }
  bool FileExists(const std::string& path) override {
    return base_.FileExists(path);
  }
  Result<std::unique_ptr<File>> Open(const std::string& path, Access access,
                                     Share share) override {
    return base_.Open(path, access, share);
  }
  Result<std::unique_ptr<File>> Create(const std::string& path) override {
    return base_.Create(path);
  }
  Status RemoveFile(const std::string& path) override {
    return base_.RemoveFile(path);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return base_.Rename(from, to);
  }
  bool IsHeld(const std::string& path) override { return base_.IsHeld(path); }
  Status CreateDirectory(const std::string& path) override {
    return base_.CreateDirectory(path);
  }
  Result<std::unique_ptr<File>> CreateNew(const std::string& path) override {
    return base_.CreateNew(path);
  }
  Status RenameNoReplace(const std::string& from,
                         const std::string& to) override {
    return base_.RenameNoReplace(from, to);
  }
  Result<std::unique_ptr<File>> CreateUnnamed(const std::string& dir) override {
    return base_.CreateUnnamed(dir);
  }
  Status SyncDirectory(const std::string& dir) override {
    return base_.SyncDirectory(dir);
  }
  Result<std::vector<DirEntry>> List(const std::string& dir,
                                     const std::string& pattern,
                                     uint32_t mask) override {
    return base_.List(dir, pattern, mask);
  }

 protected:
  FileSystem& base() { return base_; }

 private:
  FileSystem& base_;
};

}  // namespace pamiro::platform
