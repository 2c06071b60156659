# libzip for the Windows build: Debian has no MinGW package of it, so
# scripts/build-libzip-mingw.sh builds it once from Debian's source package
# into the build tree (PAMIRO_LIBZIP_PREFIX), where later configurations find
# it. It is offered under the same target name as the POSIX build's pkg-config
# import, PkgConfig::LIBZIP.
set(PAMIRO_LIBZIP_PREFIX "${PROJECT_BINARY_DIR}/third_party/libzip" CACHE PATH
  "Where the MinGW build of libzip is (built there when missing)")
if(NOT EXISTS "${PAMIRO_LIBZIP_PREFIX}/lib/libzip.a")
  # libzip is built with this build's own toolchain file (64- or 32-bit).
  get_filename_component(libzip_toolchain "${CMAKE_TOOLCHAIN_FILE}" ABSOLUTE
    BASE_DIR "${PROJECT_SOURCE_DIR}")
  message(STATUS "Building libzip for Windows into ${PAMIRO_LIBZIP_PREFIX}")
  execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/build-libzip-mingw.sh" "${PAMIRO_LIBZIP_PREFIX}"
      "${libzip_toolchain}"
    RESULT_VARIABLE libzip_result)
  if(NOT libzip_result EQUAL 0)
    message(FATAL_ERROR "libzip for Windows could not be built (scripts/build-libzip-mingw.sh)")
  endif()
endif()
find_package(ZLIB REQUIRED)
add_library(PkgConfig::LIBZIP STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::LIBZIP PROPERTIES
  IMPORTED_LOCATION "${PAMIRO_LIBZIP_PREFIX}/lib/libzip.a"
  INTERFACE_INCLUDE_DIRECTORIES "${PAMIRO_LIBZIP_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
  INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;bcrypt;advapi32")
