// The ledger's own field list, as the bookkeeping application creates
// main.dbf: the header repair restores a damaged descriptor of one of these
// fields from it, and knows nothing about any other field.
#pragma once

#include <cstdint>
#include <string_view>

namespace pamiro::repair {

struct KnownField {
  const char* name;  // upper case, as stored
  uint8_t type;
  uint8_t width;
  uint8_t decimals;
};

inline constexpr KnownField kLedgerFields[] = {
    {"GDATE", 'D', 8, 0}, {"GEORAE", 'C', 30, 0}, {"TYPE", 'C', 30, 0},
    {"CONT", 'C', 40, 0}, {"STATE", 'C', 30, 0},  {"WHO", 'C', 30, 0},
    {"MIN", 'N', 15, 0},  {"MOUT", 'N', 15, 0},
};
inline constexpr size_t kLedgerFieldCount =
    sizeof(kLedgerFields) / sizeof(kLedgerFields[0]);

}  // namespace pamiro::repair
