# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (POSIX threads).
# Tests run under Wine: CTest starts every test executable through wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PAMIRO_MINGW_TRIPLET x86_64-w64-mingw32)
set(PAMIRO_WINE wine64 wine)
# The Wine prefix the test scripts make for this build (scripts/test-windows.sh).
set(PAMIRO_WINEARCH win64 CACHE INTERNAL "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
