// The header of a ledger-shaped table (GDATE D8, GEORAE C30, TYPE C30, CONT
// C40, STATE C30, WHO C30, MIN N15, MOUT N15) for benchmarks that write their
// large tables byte by byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pamiro::bench {

inline constexpr size_t kLedgerRecordLength = 199;

inline std::string LedgerHeader(uint32_t records) {
  const int widths[] = {8, 30, 30, 40, 30, 30, 15, 15};
  const char* names[] = {"GDATE", "GEORAE", "TYPE", "CONT",
                         "STATE", "WHO",    "MIN",  "MOUT"};
  const char types[] = {'D', 'C', 'C', 'C', 'C', 'C', 'N', 'N'};
  const size_t header_len = 32 + 32 * 8 + 2;
  std::string header(header_len, '\0');
  header[0] = 3;
  for (int i = 0; i < 4; ++i) header[4 + i] = char(records >> (8 * i));
  header[8] = char(header_len & 0xFF);
  header[9] = char(header_len >> 8);
  header[10] = char(kLedgerRecordLength);
  size_t offset = 1;
  for (int f = 0; f < 8; ++f) {
    std::snprintf(&header[32 + 32 * f], 11, "%s", names[f]);
    header[32 + 32 * f + 11] = types[f];
    header[32 + 32 * f + 12] = char(offset);
    header[32 + 32 * f + 16] = char(widths[f]);
    offset += size_t(widths[f]);
  }
  header[32 + 32 * 8] = 0x0D;
  return header;
}

}  // namespace pamiro::bench
