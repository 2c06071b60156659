# The Windows files' version resources: pamiro_version_info(<target>
# <description> <file name>) gives an executable or DLL a Korean VERSIONINFO
# with the product name, the project's version (from VERSION), the company and
# the copyright below, compiled by windres from cmake/version-info.rc.in.
set(PAMIRO_VI_PRODUCT "PamiroV2 치료")
set(PAMIRO_VI_COMPANY "PamiroV2 치료 개발팀")
set(PAMIRO_VI_COPYRIGHT "Copyright © 2027 PamiroV2 치료 개발팀")

enable_language(RC)

# FILEVERSION takes four numbers: the version's three (a missing one is 0),
# and 0.
set(PAMIRO_VI_NUMBERS "${PROJECT_VERSION_MAJOR}")
foreach(part MINOR PATCH)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    string(APPEND PAMIRO_VI_NUMBERS ",0")
  else()
    string(APPEND PAMIRO_VI_NUMBERS ",${PROJECT_VERSION_${part}}")
  endif()
endforeach()
string(APPEND PAMIRO_VI_NUMBERS ",0")

function(pamiro_version_info target description filename)
  set(PAMIRO_VI_DESCRIPTION "${description}")
  set(PAMIRO_VI_FILENAME "${filename}")
  get_filename_component(PAMIRO_VI_INTERNAL "${filename}" NAME_WE)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(PAMIRO_VI_FILETYPE VFT_DLL)
  else()
    set(PAMIRO_VI_FILETYPE VFT_APP)
  endif()
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version-info.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
