#include "platform/shared_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/data_dir.h"

namespace pamiro::platform {

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

Result<std::unique_ptr<SharedLibrary>> SharedLibrary::Load(
    const std::string& name) {
  // A plain name is looked for in the program's own directory first, as the
  // desktop platform does, and only then through the system's search. The
  // executable's run path says the same, but a dlopen made through an
  // interposing runtime (a sanitizer's) would not see it.
  std::string path = name;
  if (name.find('/') == std::string::npos) {
    const std::string beside = ExecutableDirectory() + name;
    struct stat st;
    if (stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode)) path = beside;
  }
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    return Status::NotFound(why ? why : name);
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
}

void* SharedLibrary::Symbol(const std::string& name) const {
  return dlsym(handle_, name.c_str());
}

}  // namespace pamiro::platform
