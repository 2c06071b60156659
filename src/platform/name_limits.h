// How long a path may be on this system: its length in the bytes of the
// system's code page, which is how an engine built on the system's narrow
// file API counts it, and whether the system's file API takes the path at all.
#pragma once

#include <cstddef>
#include <string>

namespace pamiro::platform {

// The bytes the UTF-8 text takes in the system's code page: on Windows the
// active code page (two bytes for a Hangul syllable under code page 949; a
// character the code page cannot write counts as its one substitute byte),
// elsewhere UTF-8 itself.
size_t SystemCodePageLength(const std::string& utf8);

// The longest path the file services take, in the platform's own units
// (Windows: UTF-16 units without the terminating zero; POSIX: bytes), and the
// longest single name in a path. A directory that is to be created must leave
// room for a file name of 8.3 form in it on Windows, so it is allowed less.
#ifdef _WIN32
inline constexpr size_t kMaxPathUnits = 259;
inline constexpr size_t kMaxNewDirectoryUnits = 247;
#else
inline constexpr size_t kMaxPathUnits = 4095;
inline constexpr size_t kMaxNewDirectoryUnits = 4095;
#endif
inline constexpr size_t kMaxNameUnits = 255;

// True when the file services can create `path`: the whole path and each of
// its names fit the limits above. `directory` asks for the stricter limit of
// a directory that is to be created.
bool PathFitsPlatform(const std::string& path, bool directory);

}  // namespace pamiro::platform
