// A field of a record layout as the repair uses it: its name, its type and its
// width in bytes. The header plan gives the ledger's fields in this form, and
// the scan, the evidence of a layout and the empty-record rule read them.
#pragma once

#include <cstdint>
#include <string>

namespace pamiro::repair {

struct FieldEntry {
  uint8_t type = 0;
  uint32_t width = 0;
  // As its descriptor holds it (the bytes up to the first zero); empty where
  // only the type and width matter.
  std::string name;
};

}  // namespace pamiro::repair
