// The password test on the ledger's own bytes, for an encrypted ledger whose
// header the engine refuses: the same sample as the test through the engine
// (the first visible record's character fields, whole, until 250 bytes; a NUL
// and what follows it in a field read as blanks), decrypted with the password,
// and the same readable-bytes rule.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "repair/header_plan.h"

namespace pamiro::repair {

// `plan` must have found the records. `password` is in code page 949. A read
// failure rejects the password.
bool RawPasswordPasses(platform::FileSystem& fs, const std::string& path,
                       const HeaderPlan& plan, const std::string& password);

// The same sample taken from any live encrypted record whose flag lies in
// the ledger's first 64 record lengths, at any byte: the first record may be
// the damaged one, and a byte lost or doubled in it moves the later ones off
// the header's grid. True when one of them passes. A wrong password turns
// every record into noise, which no sample of 250 bytes reads as text.
bool PasswordPassesNearStart(platform::FileSystem& fs, const std::string& path,
                             const HeaderPlan& plan,
                             const std::string& password);

}  // namespace pamiro::repair
