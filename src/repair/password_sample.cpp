// The password sample's judgement (the character fields' own test), and the
// wipe of the decrypted bytes it held.
#include "repair/password_sample.h"

#include <cstdint>

#include "common/secret_wipe.h"
#include "repair/field_checks.h"

namespace pamiro::repair {

PasswordSample::~PasswordSample() { WipeSecret(bytes_); }

bool PasswordSample::ReadsAsText() const {
  return CheckField('C', bytes_, DateConvention{}, 2000) == Verdict::kPasses;
}

}  // namespace pamiro::repair
