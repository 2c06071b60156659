// The standard output of a shell command, for the tests that check our files
// with the machine's own tools (a browser, image and PDF tools). POSIX only:
// the Windows suites leave those tests out.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#ifndef _WIN32
namespace pamiro::testing {

// The command's standard output, or nullopt when it fails; its standard
// error is dropped.
inline std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return std::nullopt;
  std::string text;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  if (pclose(p) != 0) return std::nullopt;
  return text;
}

}  // namespace pamiro::testing
#endif
