// Whether a damaged record still holds anything of the user's. A lost sector,
// zero fill after a crash or another file's bytes read as records fail nearly
// every test; repaired field by field they would become live entries of
// "???" and -1. This rule tells them from a record that kept something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/date_convention.h"
#include "repair/field_entry.h"

namespace pamiro::repair {

// True when no field of the record shows anything a writer put there. A field
// shows an entry when it is
//  - D: a valid date that is not the empty date;
//  - N: passes its test and holds a digit;
//  - C: passes its test, is not all blanks and ends in at least two blanks
//    (the padding after a text shorter than its field; a run of another
//    file's text crosses field boundaries and has none);
//  - L: one of T, t, F, f, Y, y, N, n, '?'.
// The deletion flag is not asked: it is one byte, and text has blanks. Fields
// that do not lie wholly inside `n` bytes are not looked at; a record none of
// whose fields is looked at is not called empty. `rec` starts at the flag.
bool HoldsNothing(const uint8_t* rec, size_t n,
                  const std::vector<FieldEntry>& fields,
                  const DateConvention& convention, int current_year);

}  // namespace pamiro::repair
