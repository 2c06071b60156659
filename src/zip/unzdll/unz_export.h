// How the unzip library's two entry points are exported: on Windows the .def
// file names them; elsewhere they are the only symbols the library shows.
#pragma once

#ifdef _WIN32
#define UNZ_EXPORT
#else
#define UNZ_EXPORT __attribute__((visibility("default")))
#endif
