// Where the tool lives: its data directory is the directory of its executable.
#pragma once

#include <string>

namespace pamiro::platform {

// The directory part of the running executable's full path, with its trailing '/'.
std::string ExecutableDirectory();

// DataDir from a directory text that ends with a separator: the separator is
// removed unless the text is the file-system root ("/"), which keeps it, as a
// drive root does on the desktop platform. Names are then formed as
// DataDir + "/name", giving "//name" at the root.
std::string DataDirFrom(const std::string& dir_with_separator);

}  // namespace pamiro::platform
