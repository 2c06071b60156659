// Single-byte damage over the whole header of a clean ledger, each damaged
// copy repaired by the header plan and the byte scan: the repair must keep
// every record byte and give the header back, or refuse and change nothing.
// Three ledgers: the 300-record reference, the same with a field the
// ledger's list does not know, and a 900-record one. Every offset is damaged;
// the version, count, length and width bytes with all 255 other values (under
// Wine a seventh of them, kAllValuesStep), the rest with a few telling ones
// (the 900-record ledger: its header-length bytes only). PAMIRO_FULL_SWEEP=1
// makes every offset of every ledger take all 255 values
// (scripts/header-sweep.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "support/header_repair_check.h"
#include "support/ledger_edit.h"
#include "support/temp_dir.h"

namespace pamiro::testing {
namespace {

const std::string kLedger =
    std::string(PAMIRO_TESTDATA) + "/fixtures/xbase/ledger-small.dbf";

struct SweepLedger {
  const char* label;
  std::function<std::string()> make;
  // Whether every damage of the count and length bytes must be mended (with
  // a field the ledger does not know, a damaged record length cannot be
  // worked out from the widths, and is refused).
  bool mends_every_length;
  // The descriptor of a field the ledger's list does not name, or -1. Its
  // name or type, damaged, may still be a valid name or an untested type of
  // a field nobody knows: nothing tells that damage apart from such a field,
  // so the repair may only leave the file exactly as it is.
  int unknown_descriptor;
  // In the sample, only the header-length bytes (all their values): the
  // larger ledger's records weigh on where the records are found.
  bool lengths_only_in_sample = false;
};

std::string Reference() { return ReadFile(kLedger); }

std::string WithUnknownField() {
  return WithField(Reference(), 6, "NOTE", 'C', 12,
                   [](size_t r) { return "memo " + std::to_string(r % 97); });
}

const SweepLedger kLedgers[] = {
    {"reference", Reference, true, -1},
    {"unknown_field", WithUnknownField, false, 6},
    {"large",
     [] {
       return ReadFile(std::string(PAMIRO_TESTDATA) +
                       "/fixtures/xbase/ledger-large.dbf");
     },
     true, -1, true},
};

// The offsets whose every value is tried: the version (some values mean
// encrypted), count, header length, record length, and each descriptor's
// width and its high byte.
std::set<size_t> AllValueOffsets(size_t fields) {
  std::set<size_t> offsets = {0, 4, 5, 6, 7, 8, 9, 10, 11};
  for (size_t i = 0; i < fields; ++i) {
    offsets.insert(32 + 32 * i + 16);
    offsets.insert(32 + 32 * i + 17);
  }
  return offsets;
}

// Under Wine every file operation costs many times what it costs natively:
// there the sample tries every seventh value at those offsets, with 255 and
// the two single-bit flips of the good byte, and leaves every value to the
// POSIX builds (plain and under the sanitizers) and to the full sweep.
#ifdef _WIN32
constexpr int kAllValuesStep = 7;
#else
constexpr int kAllValuesStep = 1;
#endif

std::vector<uint8_t> ValuesAt(const std::set<size_t>& all, size_t offset,
                              uint8_t good, bool full) {
  std::vector<uint8_t> values;
  if (full || all.count(offset)) {
    const int step = full ? 1 : kAllValuesStep;
    for (int v = 0; v < 256; v += step) values.push_back(uint8_t(v));
    if (step > 1) {
      for (uint8_t extra :
           {uint8_t(0xFF), uint8_t(good ^ 0x01), uint8_t(good ^ 0x80)})
        values.push_back(extra);
    }
  } else {
    values = {0x00,
              0x0D,
              0x20,
              0xFF,
              'A',
              'c',
              '0',
              '*',
              0x1A,
              uint8_t(good ^ 0x01),
              uint8_t(good ^ 0x80)};
  }
  return values;
}

class HeaderSweep : public ::testing::TestWithParam<SweepLedger> {};

TEST_P(HeaderSweep, EveryRepairKeepsTheRecordsOrRefuses) {
  const SweepLedger& ledger = GetParam();
  const std::string good = ledger.make();
  const size_t header_len = GetLE16(good, 8);
  const size_t fields = (header_len - 33) / 32;
  const bool full = std::getenv("PAMIRO_FULL_SWEEP") != nullptr;
  const std::set<size_t> all = AllValueOffsets(fields);
  TempDir dir;
  const std::string path = dir.File("main.dbf");
  int faults = 0, refused = 0, restored = 0;
  for (size_t offset = 0; offset < header_len; ++offset) {
    if (ledger.lengths_only_in_sample && !full && offset != 8 && offset != 9)
      continue;
    for (uint8_t v : ValuesAt(all, offset, uint8_t(good[offset]), full)) {
      if (v == uint8_t(good[offset])) continue;
      std::string damaged = good;
      damaged[offset] = char(v);
      HeaderRepairResult r =
          RepairDamagedHeader(path, good, header_len, damaged);
      const size_t unknown_name = 32 + 32 * size_t(ledger.unknown_descriptor);
      if (r.outcome == HeaderRepairOutcome::kFault &&
          ledger.unknown_descriptor >= 0 && offset >= unknown_name &&
          offset <= unknown_name + 11 && r.after == damaged) {
        r.outcome = HeaderRepairOutcome::kRestored;  // left alone, as it must
        r.fault.clear();
      }
      refused += r.outcome == HeaderRepairOutcome::kRefused;
      restored += r.outcome == HeaderRepairOutcome::kRestored;
      if (r.outcome == HeaderRepairOutcome::kFault && ++faults <= 400)
        ADD_FAILURE() << "byte " << offset << " = " << int(v) << ": "
                      << r.fault;
      if (ledger.mends_every_length && offset >= 4 && offset < 12 &&
          r.outcome == HeaderRepairOutcome::kRefused && ++faults <= 400)
        ADD_FAILURE() << "byte " << offset << " = " << int(v)
                      << ": refused a count or length the records show";
    }
  }
  std::printf("%s: %d damaged copies restored, %d refused\n", ledger.label,
              restored, refused);
  EXPECT_EQ(faults, 0);
  // The sweep mends most damage; a sweep that refuses everything proves
  // nothing about the mends.
  EXPECT_GT(restored, 4 * refused) << refused << " refused";
}

INSTANTIATE_TEST_SUITE_P(Ledgers, HeaderSweep, ::testing::ValuesIn(kLedgers),
                         [](const ::testing::TestParamInfo<SweepLedger>& i) {
                           return std::string(i.param.label);
                         });

}  // namespace
}  // namespace pamiro::testing
