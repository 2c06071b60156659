// A test file system whose files fail the reads and writes the test picks:
// each file opened through it (WrappingFileSystem) asks `fail_read` before
// every read and `fail_write` before every write, and a call picked fails
// with IOError ("<path>: read failed", "<path>: disk full") without reaching
// the file. Set the picks before the files are opened; they may be asked on
// any thread (a tag build reads on its own), so what they read must be safe
// there, an atomic for instance.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/forwarding_file_system.h"
#include "support/wrapping_file_system.h"

namespace pamiro::testing {

class FaultyFiles : public WrappingFileSystem {
 public:
  using WrappingFileSystem::WrappingFileSystem;
  using Pick =
      std::function<bool(const std::string& path, uint64_t offset, size_t n)>;
  Pick fail_read;   // empty: every read goes to the file
  Pick fail_write;  // empty: every write goes to the file

 private:
  class File final : public platform::ForwardingFile {
   public:
    File(std::unique_ptr<platform::File> file, const FaultyFiles& picks)
        : ForwardingFile(std::move(file)), picks_(picks) {}
    Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
      if (picks_.fail_read && picks_.fail_read(path(), offset, n)) {
        *got = 0;
        return Status::IOError(path() + ": read failed");
      }
      return ForwardingFile::ReadAt(offset, buf, n, got);
    }
    Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
      if (picks_.fail_write && picks_.fail_write(path(), offset, n))
        return Status::IOError(path() + ": disk full");
      return ForwardingFile::WriteAt(offset, buf, n);
    }

   private:
    const FaultyFiles& picks_;
  };

  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file,
                                       bool) override {
    return std::make_unique<File>(std::move(file), *this);
  }
};

}  // namespace pamiro::testing
