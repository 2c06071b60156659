# Cross-compiles for 32-bit Windows (7 and later, which also runs on every
# 64-bit Windows) with Debian's MinGW-w64 (POSIX threads). Tests run under
# 32-bit Wine (wine32): CTest starts every test executable through wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PAMIRO_MINGW_TRIPLET i686-w64-mingw32)
set(PAMIRO_WINE wine)
# The Wine prefix the test scripts make for this build (scripts/test-windows.sh).
set(PAMIRO_WINEARCH win32 CACHE INTERNAL "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Set here so that libzip, built with this file, agrees:
# - a 64-bit time_t, as on 64-bit Windows: without it the 32-bit C runtime's
#   time_t ends in 2038;
# - double arithmetic in SSE2 registers, as on x64 and Linux, instead of the
#   x87 unit's 80-bit registers, whose extra precision makes numbers parse,
#   round and print differently (a field's text, a key). Every processor
#   Windows 7 runs on in practice has SSE2. Windows calls a 32-bit program's
#   window procedures and threads on a stack aligned to 4 bytes only, so
#   functions that keep SSE values on the stack align it themselves.
set(CMAKE_C_FLAGS_INIT "-D__MINGW_USE_VC2005_COMPAT -msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-D__MINGW_USE_VC2005_COMPAT -msse2 -mfpmath=sse -mstackrealign")
