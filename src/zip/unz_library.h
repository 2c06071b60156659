// The unzip library as the zip component sees it once loaded: the shared
// library and its two entry points. A library that lacks an entry point, or
// speaks another major version of the request, is kept but is not usable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/status.h"
#include "platform/shared_library.h"
#include "zip/unzdll/unz_request.h"

namespace pamiro::zip {

class UnzLibrary {
 public:
  // Loads the library by `name` (a plain name goes through the system's
  // ordinary library search). NotFound with the loader's reason when it does
  // not load; a library with missing entry points still loads.
  static Result<std::unique_ptr<UnzLibrary>> Load(const std::string& name);

  UnzDllExecFn exec() const { return exec_; }
  GetUnzDllVersionFn version_fn() const { return version_; }
  // The library's version, or 0 when it has no version entry point.
  uint32_t version() const { return version_ ? version_() : 0; }
  bool usable() const {
    return exec_ && version_ &&
           UNZ_DLL_MAJOR(version()) == UNZ_DLL_MAJOR(UNZ_DLL_VERSION);
  }

 private:
  explicit UnzLibrary(std::unique_ptr<platform::SharedLibrary> lib);

  std::unique_ptr<platform::SharedLibrary> lib_;
  UnzDllExecFn exec_ = nullptr;
  GetUnzDllVersionFn version_ = nullptr;
};

}  // namespace pamiro::zip
