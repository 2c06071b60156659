// A test file system on which the decryption's temporary copy finds the disk
// full, so the engine refuses to decrypt; everything else, the safety copy
// before it included, goes to the real file system.
#pragma once

#include <memory>
#include <string>

#include "platform/forwarding_file_system.h"

namespace pamiro::testing {

class DiskFullForDecryption : public platform::ForwardingFileSystem {
 public:
  Result<std::unique_ptr<platform::File>> CreateNew(
      const std::string& p) override {
    if (p.find(".decrypt-tmp") != std::string::npos)
      return Status::IOError(p + ": disk full");
    return base().CreateNew(p);
  }
};

}  // namespace pamiro::testing
