// Where the tool lives: its data directory is the directory of its executable.
#pragma once

#include <string>

namespace pamiro::platform {

// The directory part of the running executable's full path, with its trailing
// separator: /proc/self/exe on POSIX, GetModuleFileNameW on Windows.
std::string ExecutableDirectory();

// DataDir from a directory text that ends with a separator: the separator is
// removed unless the text is a root ("/", or a drive root such as "C:\" on
// Windows), which keeps it. Names are then formed with JoinPath
// (platform/path.h).
std::string DataDirFrom(const std::string& dir_with_separator);

}  // namespace pamiro::platform
