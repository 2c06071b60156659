// Every single-bit flip of every header byte of a clean ledger, and of the
// same ledger with a field its list does not know, repaired by the header plan
// and the byte scan. Each repair keeps every record and gives back the header
// byte for byte, apart from the date of last update (bytes 1-3) and the
// structural index flag (bit 0 of byte 28), which the new index sets. The few
// bytes nothing tells from a value a writer meant are named with their
// leeway: a byte no engine reads may be left flipped (and nothing else
// changed); a name or type of a field the ledger's list does not know that no
// field may have may be refused, the file left as it was. Each distinct
// repaired ledger, with the ledger's index built on it, is then read by
// python3-dbf and the structural index checker (a sample of them unless
// PAMIRO_FULL_SWEEP is set).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/table/work_area.h"
#include "support/header_repair_check.h"
#include "support/host_tools.h"
#include "support/ledger_edit.h"
#include "support/run_python.h"
#include "support/temp_dir.h"

namespace pamiro::testing {
namespace {

std::string Reference() {
  return ReadFile(std::string(PAMIRO_TESTDATA) +
                  "/fixtures/xbase/ledger-small.dbf");
}

// The extra field is written as a writer that sets the descriptors' offsets
// (bytes 12-15) writes it, so both conventions of those bytes are swept.
std::string WithUnknownField() {
  return WithField(Reference(), 6, "NOTE", 'C', 12,
                   [](size_t r) { return "memo " + std::to_string(r % 97); });
}

// Where the repair may leave a flipped bit (kKept: the repaired header differs
// from the good one there and nowhere else), or may refuse and leave the file
// as it was (kRefused): `first`..`last` inside the descriptor `descriptor`
// (0-based).
enum class Leeway { kKept, kRefused };

struct LeewayPlace {
  int descriptor;
  size_t first, last;
  Leeway leeway;
  const char* why;
};

struct BitLedger {
  const char* label;
  std::string (*make)();
  std::vector<LeewayPlace> leeway;
};

void PrintTo(const BitLedger& ledger, std::ostream* os) { *os << ledger.label; }

const BitLedger kBitLedgers[] = {
    {"reference", Reference, {}},
    {"unknown_field",
     WithUnknownField,
     {{6, 0, 10, Leeway::kKept,
       "the name bytes of a field nobody knows: another valid name may be its "
       "own, and some writers leave bytes after the zero that ends a name"},
      {6, 0, 4, Leeway::kRefused,
       "a field nobody knows with a name no field may have: nothing tells "
       "which name it had"},
      {6, 11, 11, Leeway::kRefused,
       "a field nobody knows with a type no engine knows: nothing in the "
       "header tells which type it had"},
      {6, 19, 31, Leeway::kKept,
       "reserved bytes of a field nobody knows, read by no engine"}}},
};

bool Allowed(const BitLedger& ledger, size_t offset, Leeway leeway) {
  for (const LeewayPlace& p : ledger.leeway) {
    const size_t base = 32 + 32 * size_t(p.descriptor);
    if (p.leeway == leeway && offset >= base + p.first &&
        offset <= base + p.last)
      return true;
  }
  return false;
}

// The offsets where the repaired header differs from the good one, leaving
// out the date and the index flag the new index sets.
std::vector<size_t> HeaderBytesLeft(const std::string& good,
                                    const std::string& after,
                                    size_t header_len) {
  std::vector<size_t> left;
  for (size_t i = 0; i < header_len && i < after.size(); ++i) {
    if (i >= 1 && i <= 3) continue;
    const uint8_t mask = i == 28 ? 0xFE : 0xFF;
    if ((uint8_t(good[i]) & mask) != (uint8_t(after[i]) & mask))
      left.push_back(i);
  }
  return left;
}

// The ledger's index, as the repair makes it, on the file at `path`.
void BuildLedgerIndex(const std::string& path) {
  auto area = engine::WorkArea::Open(platform::FileSystem::Default(), path);
  ASSERT_TRUE(area.ok()) << area.status().message();
  const std::pair<const char*, const char*> tags[] = {
      {"gdate", "gdate"},
      {"georae", "georae+dtos(gdate)"},
      {"type", "type+cont+dtos(gdate)"},
      {"state", "state+dtos(gdate)"},
      {"who", "who+dtos(gdate)"}};
  for (const auto& [name, key] : tags) {
    auto made = (*area)->IndexTag(name, key, "", false, false);
    ASSERT_TRUE(made.ok()) << made.status().message();
  }
  ASSERT_TRUE((*area)->Close().ok());
}

// Both independent readers accept the repaired ledger with its new index.
void ExpectOthersRead(const std::string& repaired, const std::string& label) {
  SCOPED_TRACE(label);
  TempDir dir;
  const std::string table = dir.File("main.dbf");
  WriteFile(table, repaired);
  BuildLedgerIndex(table);
  std::string out;
  EXPECT_EQ(
      RunPython(std::string(PAMIRO_TOOLS) + "/read_with_dbf.py " + table, &out),
      0)
      << out;
  EXPECT_EQ(RunPython(std::string(PAMIRO_TOOLS) + "/cdx_check.py " + table +
                          " " + dir.File("main.cdx"),
                      &out),
            0)
      << out;
}

// The share of the distinct repaired ledgers the independent readers check in
// `make test`: each read builds an index and starts two Python programs.
constexpr size_t kReadStride = 8;

class HeaderBitSweep : public ::testing::TestWithParam<BitLedger> {};

TEST_P(HeaderBitSweep, EveryFlipGivesTheHeaderBack) {
  const BitLedger& ledger = GetParam();
  const std::string good = ledger.make();
  const size_t header_len = GetLE16(good, 8);
  TempDir dir;
  const std::string path = dir.File("main.dbf");
  std::map<std::string, std::string> distinct;  // repaired file -> first case
  int faults = 0, kept = 0, refused = 0;
  for (size_t offset = 0; offset < header_len; ++offset) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = good;
      damaged[offset] = char(uint8_t(damaged[offset]) ^ (1u << bit));
      const std::string label =
          "byte " + std::to_string(offset) + " bit " + std::to_string(bit);
      const HeaderRepairResult r =
          RepairDamagedHeader(path, good, header_len, damaged);
      std::string fault = r.fault;
      if (r.outcome == HeaderRepairOutcome::kRefused) {
        refused += Allowed(ledger, offset, Leeway::kRefused);
        if (!Allowed(ledger, offset, Leeway::kRefused)) fault = "refused";
      }
      if (r.outcome != HeaderRepairOutcome::kRefused && !r.after.empty()) {
        const std::vector<size_t> left =
            HeaderBytesLeft(good, r.after, header_len);
        const bool flip_kept = left.size() == 1 && left[0] == offset &&
                               r.after[offset] == damaged[offset];
        if (flip_kept && Allowed(ledger, offset, Leeway::kKept)) {
          ++kept;
          fault.clear();
        } else if (!left.empty()) {
          fault = "header byte " + std::to_string(left[0]) + " is " +
                  std::to_string(uint8_t(r.after[left[0]])) + ", was " +
                  std::to_string(uint8_t(good[left[0]]));
        }
        if (fault.empty()) distinct.emplace(r.after, label);
      }
      if (!fault.empty() && ++faults <= 200)
        ADD_FAILURE() << label << ": " << fault;
    }
  }
  std::printf(
      "%s: %zu flips, %d kept and %d refused where allowed, %zu distinct "
      "results\n",
      ledger.label, header_len * 8, kept, refused, distinct.size());
  EXPECT_EQ(faults, 0);
  if (!kHostToolsRun) return;
  // Every distinct result under PAMIRO_FULL_SWEEP=1 (scripts/header-sweep.sh),
  // otherwise every kReadStride-th of them.
  const size_t stride = std::getenv("PAMIRO_FULL_SWEEP") ? 1 : kReadStride;
  size_t n = 0;
  for (const auto& [repaired, label] : distinct) {
    if (n++ % stride == 0) ExpectOthersRead(repaired, label);
  }
}

INSTANTIATE_TEST_SUITE_P(Ledgers, HeaderBitSweep,
                         ::testing::ValuesIn(kBitLedgers),
                         [](const ::testing::TestParamInfo<BitLedger>& i) {
                           return std::string(i.param.label);
                         });

}  // namespace
}  // namespace pamiro::testing
