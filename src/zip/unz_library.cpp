// Loading of the unzip library and lookup of its entry points.
#include "zip/unz_library.h"

namespace pamiro::zip {

UnzLibrary::UnzLibrary(std::unique_ptr<platform::SharedLibrary> lib)
    : lib_(std::move(lib)) {
  exec_ = reinterpret_cast<UnzDllExecFn>(lib_->Symbol("UnzDllExec"));
  version_ =
      reinterpret_cast<GetUnzDllVersionFn>(lib_->Symbol("GetUnzDllVersion"));
}

Result<std::unique_ptr<UnzLibrary>> UnzLibrary::Load(const std::string& name) {
  Result<std::unique_ptr<platform::SharedLibrary>> lib =
      platform::SharedLibrary::Load(name);
  if (!lib.ok()) return lib.status();
  return std::unique_ptr<UnzLibrary>(new UnzLibrary(std::move(*lib)));
}

}  // namespace pamiro::zip
