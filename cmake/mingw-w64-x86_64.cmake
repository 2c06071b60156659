# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (POSIX threads).
# Tests run under Wine: CTest starts every test executable through wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PAMIRO_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PAMIRO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAMIRO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PAMIRO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PAMIRO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ and thread runtimes go into every executable and DLL, so the program
# needs nothing installed beside it but its own unzip library.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,-Bstatic -lwinpthread -Wl,-Bdynamic")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,-Bstatic -lwinpthread -Wl,-Bdynamic")

find_program(PAMIRO_WINE NAMES wine64 wine)
if(PAMIRO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PAMIRO_WINE})
endif()
set(ZLIB_USE_STATIC_LIBS ON)
