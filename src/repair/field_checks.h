// The byte rules of the ledger repair: one test per field type over a field's
// raw bytes, and the neutral value that replaces a field that fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/date_convention.h"

namespace pamiro::repair {

enum class Verdict { kPasses, kFails, kNotTested };

// The readable bytes: 0x20-0x82 and 0xA1-0xFE (printable ASCII and the bytes of
// two-byte Korean characters). The same set decides whether a decrypted sample
// reads as text.
bool IsReadableByte(uint8_t b);

// N: only blanks, '-', '.' and digits. C: only readable bytes. D: the empty
// date or a valid date (date_rule.h). Other types are not tested.
Verdict CheckField(uint8_t type, std::string_view bytes,
                   const DateConvention& convention, int current_year);

// A quick pass over a whole record for the common case that nothing is wrong:
// byte i is tested as a character byte where c_mask[i] is 0xFF and as a numeric
// byte where n_mask[i] is 0xFF. True when every tested byte passes. The D
// fields are not covered and must be tested on their own.
bool MaskedBytesPass(const uint8_t* bytes, const uint8_t* c_mask,
                     const uint8_t* n_mask, size_t n);

// Whether the bytes hold a decimal digit: a number that says something, as
// against one of blanks, signs and points only.
bool HasDigit(std::string_view bytes);

// The replacement for a failed field of `width` bytes: N blanks ending in "-1"
// ("1" at width 1), C "???" followed by blanks (cut to the width), D blanks.
std::string ReplacementFor(uint8_t type, size_t width);

}  // namespace pamiro::repair
