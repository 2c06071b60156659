// A file system over the real one that adds up the time spent flushing to the
// disk: every file's Sync and every SyncDirectory, on whichever thread. What a
// benchmark's flushes cost, beside the work they make durable.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/forwarding_file_system.h"
#include "support/wrapping_file_system.h"

namespace pamiro::bench {

class TimedFlushes : public testing::WrappingFileSystem {
 public:
  using WrappingFileSystem::WrappingFileSystem;

  double seconds() const { return double(nanoseconds_.load()) * 1e-9; }
  void Reset() { nanoseconds_ = 0; }

  Result<std::unique_ptr<platform::File>> Create(
      const std::string& path) override {
    return Wrapped(base().Create(path), true);
  }
  Result<std::unique_ptr<platform::File>> CreateNew(
      const std::string& path) override {
    return Wrapped(base().CreateNew(path), true);
  }
  Result<std::unique_ptr<platform::File>> CreateUnnamed(
      const std::string& dir) override {
    return Wrapped(base().CreateUnnamed(dir), true);
  }
  Status SyncDirectory(const std::string& dir) override {
    return Timed([&] { return base().SyncDirectory(dir); });
  }

 private:
  class File final : public platform::ForwardingFile {
   public:
    File(std::unique_ptr<platform::File> file, TimedFlushes& fs)
        : ForwardingFile(std::move(file)), fs_(fs) {}
    Status Sync() override {
      return fs_.Timed([&] { return ForwardingFile::Sync(); });
    }

   private:
    TimedFlushes& fs_;
  };

  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file,
                                       bool) override {
    return std::make_unique<File>(std::move(file), *this);
  }
  template <typename F>
  Status Timed(F flush) {
    const auto start = std::chrono::steady_clock::now();
    Status s = flush();
    nanoseconds_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    return s;
  }

  std::atomic<int64_t> nanoseconds_{0};
};

}  // namespace pamiro::bench
