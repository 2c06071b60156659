// The password sample's readable-bytes judgement, and the wipe of the
// decrypted bytes it held.
#include "repair/password_sample.h"

#include <cstdint>

#include "common/secret_wipe.h"
#include "repair/field_checks.h"

namespace pamiro::repair {

PasswordSample::~PasswordSample() { WipeSecret(bytes_); }

bool PasswordSample::ReadsAsText() const {
  bool readable = true;
  for (unsigned char b : bytes_) readable = readable && IsReadableByte(b);
  return readable;
}

}  // namespace pamiro::repair
