// libFuzzer target: see Layout() in fuzz_entries.h.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = pamiro::fuzz::Layout(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz layout: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
