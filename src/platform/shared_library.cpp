#include "platform/shared_library.h"

#include <dlfcn.h>

namespace pamiro::platform {

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

Result<std::unique_ptr<SharedLibrary>> SharedLibrary::Load(const std::string& name) {
  void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    return Status::NotFound(why ? why : name);
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
}

void* SharedLibrary::Symbol(const std::string& name) const { return dlsym(handle_, name.c_str()); }

}  // namespace pamiro::platform
