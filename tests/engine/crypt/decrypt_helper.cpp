// Helper process of the kill test: decrypts one table file and exits. It
// writes "started" to standard output just before the decryption begins, so
// the test knows when its random delay before SIGKILL starts.
// Usage: crypt_decrypt_helper <table path> <working key, 16 hex digits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/crypt/table_cipher.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[2]).size() != 16) {
    std::fprintf(stderr, "usage: %s <table> <key hex>\n", argv[0]);
    return 2;
  }
  pamiro::crypt::Key key;
  for (int i = 0; i < 8; ++i) {
    key[i] = uint8_t(
        std::strtoul(std::string(argv[2] + 2 * i, 2).c_str(), nullptr, 16));
  }
  std::printf("started\n");
  std::fflush(stdout);
  pamiro::Status s = pamiro::crypt::DecryptTableFile(
      pamiro::platform::FileSystem::Default(), argv[1], key);
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.ToString().c_str());
    return 1;
  }
  return 0;
}
