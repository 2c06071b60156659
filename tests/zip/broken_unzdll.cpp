// A stand-in unzip library for the loading tests. Built twice: without
// "UnzDllExec" (PAMIRO_LACK_EXEC) and without "GetUnzDllVersion"
// (PAMIRO_LACK_VERSION). Its UnzDllExec writes nothing, so a test sees at
// once if the component ever called it.
#include <cstdint>

#include "zip/unzdll/unz_request.h"

extern "C" {
#ifndef PAMIRO_LACK_EXEC
__attribute__((visibility("default"))) int32_t UnzDllExec(const UnzRequest*) {
  return 99;
}
#endif
#ifndef PAMIRO_LACK_VERSION
__attribute__((visibility("default"))) uint32_t GetUnzDllVersion(void) {
  return UNZ_DLL_VERSION;
}
#endif
}
