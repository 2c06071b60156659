// Zeroing of secrets through volatile stores, the one place the tool wipes
// memory that held a password, a key or their conversions.
#include "common/secret_wipe.h"

namespace pamiro {

void WipeBytes(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

void WipeSecret(std::string& secret) {
  WipeBytes(secret.data(), secret.size());
  secret.clear();
}

}  // namespace pamiro
