#include "platform/data_dir.h"
#include "platform/path.h"
#include "platform/shared_library.h"
#include "platform/win32.h"

namespace pamiro::platform {

SharedLibrary::~SharedLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

Result<std::unique_ptr<SharedLibrary>> SharedLibrary::Load(
    const std::string& name) {
  // A plain name is taken from the program's own directory when it is there,
  // by its full path, so no other folder's library of that name is loaded.
  std::string path = name;
  if (name.find_first_of(kSeparatorChars) == std::string::npos) {
    const std::string beside = ExecutableDirectory() + name;
    const DWORD attr = GetFileAttributesW(Widen(beside).c_str());
    if (attr != INVALID_FILE_ATTRIBUTES &&
        (attr & FILE_ATTRIBUTE_DIRECTORY) == 0)
      path = beside;
  }
  HMODULE h = LoadLibraryW(Widen(path).c_str());
  if (!h) return Status::NotFound(path + ": " + SystemMessage(GetLastError()));
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
}

void* SharedLibrary::Symbol(const std::string& name) const {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), name.c_str()));
}

}  // namespace pamiro::platform
