// A shared library loaded at run time by name: a plain name is found beside the
// executable first, then through the system's ordinary library search.
#pragma once

#include <memory>
#include <string>

#include "common/status.h"

namespace pamiro::platform {

class SharedLibrary {
 public:
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // NotFound with the loader's reason when the library does not load.
  static Result<std::unique_ptr<SharedLibrary>> Load(const std::string& name);
  // The address of an exported symbol, or nullptr.
  void* Symbol(const std::string& name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace pamiro::platform
