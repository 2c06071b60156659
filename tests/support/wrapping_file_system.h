// A test file system that hands every file it opens to the test, wrapped in a
// file of the test's own, so that a test can fault the reads and writes of
// files the code under test opens itself. Every other call goes to the base
// file system unchanged (platform/forwarding_file_system.h).
#pragma once

#include <memory>
#include <string>

#include "platform/forwarding_file_system.h"

namespace pamiro::testing {

class WrappingFileSystem : public platform::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  // Opens through the base and wraps what it opened; a refusal comes back as
  // the base gave it.
  Result<std::unique_ptr<platform::File>> Open(const std::string& path,
                                               platform::Access access,
                                               platform::Share share) override {
    return Wrapped(base().Open(path, access, share), /*made_new=*/false);
  }

 protected:
  // The test's file around `file`; made_new says that a call which makes a
  // new file (and called Wrapped) opened it rather than Open.
  virtual std::unique_ptr<platform::File> Wrap(
      std::unique_ptr<platform::File> file, bool made_new) = 0;

  // `file` wrapped, or its refusal: for the overrides of the calls that make
  // new files.
  Result<std::unique_ptr<platform::File>> Wrapped(
      Result<std::unique_ptr<platform::File>> file, bool made_new) {
    if (!file.ok()) return file.status();
    return Wrap(std::move(*file), made_new);
  }
};

}  // namespace pamiro::testing
