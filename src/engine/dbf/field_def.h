// One field of a DBF table as the engine uses it: its name, type letter, place
// inside the record and width. Decoded from (or encoded to) the 32-byte field
// descriptor by dbf_header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pamiro::engine {

struct FieldDef {
  std::string name;  // upper case ASCII, at most 10 bytes
  char type = 'C';   // 'C', 'N', 'D', 'L', 'M' or 'F'
  uint32_t offset =
      0;  // from the start of the record (byte 0 is the deletion flag)
  uint16_t width = 0;
  uint8_t decimals = 0;
};

// What the header tells about a table: everything but the records.
struct DbfLayout {
  uint8_t version = 0x03;
  uint8_t table_flags = 0;  // byte 28: 0x01 when a structural .cdx exists
  uint32_t record_count = 0;
  uint16_t header_len = 0;
  uint16_t record_len = 0;
  std::vector<FieldDef> fields;

  // The index of the field of that name (any ASCII letter case), or -1.
  int FindField(std::string_view name) const;
  bool encrypted() const { return (version & 0x0F) == 0x06; }
};

}  // namespace pamiro::engine
