// The reference ledger another xBase engine wrote
// (fixtures/xbase/ledger-small.dbf) and its shape, which the repair tests
// damage and check their results against: 300 records of 199 bytes after a
// 290-byte header, then the end marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/reference_facts.h"

namespace pamiro::testing {

inline std::string ReferenceLedgerPath() {
  return FixturePath("xbase/ledger-small.dbf");
}
inline constexpr size_t kLedgerHeaderLen = 290;
inline constexpr size_t kLedgerRecordLen = 199;
inline constexpr uint32_t kLedgerRecords = 300;

}  // namespace pamiro::testing
