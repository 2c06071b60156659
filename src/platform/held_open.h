// Whether a file is held open: the one test behind the POSIX file system's
// exclusive opens, deletes and IsHeld (file_system.h), which every piece of
// the tool that replaces a user's file goes through, the unzip library
// included.
//
// The desktop platform refuses to replace or delete a file while any handle of
// it exists. POSIX has no such rule, so we look for other opens ourselves
// (held_open_posix.cpp). The answer holds for the moment of the test: a
// program that opens the file between the test and the replacement keeps the
// old version it opened.
#pragma once

#include <string>

namespace pamiro::platform {

// True when an open of the file behind `fd` other than `fd` itself exists, in
// this process or another.
bool OtherOpenExists(int fd);

// True while some open of the file `name` exists anywhere, this process
// included. `name` is relative to the directory open as `dir_fd` (AT_FDCWD for
// the current directory, or an absolute path). False when there is no file to
// open for reading.
bool IsHeldAt(int dir_fd, const std::string& name);

}  // namespace pamiro::platform
