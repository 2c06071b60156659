// Runs a script of tests/tools in the system's Python (PAMIRO_PYTHON, set by
// the test's build), for the tests that check our files with independent
// readers. POSIX only: the Windows suites leave those tests out.
#pragma once

#include <cstdio>
#include <iostream>
#include <string>

namespace pamiro::testing {

// Runs `PAMIRO_PYTHON args` and returns its wait status (0 on success). The
// script's output, stdout and stderr together, goes to *out; without out it
// is shown on stderr when the script fails.
inline int RunPython(const std::string& args, std::string* out = nullptr) {
  const std::string command = std::string(PAMIRO_PYTHON) + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  const int rc = pclose(p);
  if (out) {
    *out = text;
  } else if (rc != 0) {
    std::cerr << command << ":\n" << text;
  }
  return rc;
}

}  // namespace pamiro::testing
