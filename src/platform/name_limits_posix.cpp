// The system's code page on POSIX: the tool's paths are UTF-8 there, and so
// are the bytes the file API takes.
#include "platform/name_limits.h"

namespace pamiro::platform {

size_t SystemCodePageLength(const std::string& utf8) { return utf8.size(); }

}  // namespace pamiro::platform
