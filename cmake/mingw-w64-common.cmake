# What both MinGW-w64 toolchains share (mingw-w64-x86_64.cmake and
# mingw-w64-i686.cmake set PAMIRO_MINGW_TRIPLET, PAMIRO_WINE and the processor
# before including this): Debian's POSIX-thread compilers, the target's own
# root, the runtimes linked in, and Wine as the tests' emulator.
set(CMAKE_SYSTEM_NAME Windows)
# Kept for the scripts that read a build's cache (scripts/package-windows.sh).
set(PAMIRO_MINGW_TRIPLET ${PAMIRO_MINGW_TRIPLET} CACHE INTERNAL "")

set(CMAKE_C_COMPILER ${PAMIRO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAMIRO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PAMIRO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PAMIRO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C, C++ and thread runtimes are linked statically into every executable
# and DLL, so the program needs nothing installed beside it but its own unzip
# library. Only the members a file uses come in: no foreign version resource,
# no clock-setting import.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(PAMIRO_WINE_PROGRAM NAMES ${PAMIRO_WINE})
if(PAMIRO_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PAMIRO_WINE_PROGRAM})
endif()
set(ZLIB_USE_STATIC_LIBS ON)
