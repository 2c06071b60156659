// The damage sweep: a fixed sample of seeded cases, each of which must keep
// every intact record or refuse without a change. PAMIRO_SWEEP_CASES=<n>
// runs n cases from PAMIRO_SWEEP_FIRST (default 0) and prints the table by
// kind (scripts/damage-sweep.sh).
#include "damage_sweep.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <vector>

namespace pamiro::testing::sweep {
namespace {

// The sample of every build: smaller where each file operation costs many
// times what it costs natively (under Wine, under the sanitizers).
#if defined(_WIN32)
constexpr uint64_t kSampleCases = 24;
#elif defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kSampleCases = 60;
#else
constexpr uint64_t kSampleCases = 300;
#endif
constexpr uint64_t kShards = 6;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : fallback;
}

// Cases the sweep once found violated, each a pattern of damage the layout
// had to learn; they run in every build beside the sample.
//  2453: two blanks doubled in an empty amount, before a record whose first
//     text starts with a blank: read two bytes off, that record's date still
//     reads as one ("  200903") and its text starts as a writer's would.
//  874: a record's flag and the first digit of its year lost, after an
//     amount that ends in a digit: that digit and the rest of the date make
//     a calendar date of the year 1003.
//  13870: a record's flag and first digit doubled at its start: deleting the
//     copy, not the byte before it, which is the last of the record before.
//  14246: two bytes doubled in one record, three lost in the one after the
//     next: the whole record between them stays, although the record after
//     it, read three bytes early, fits with a date of "   20120".
//  13699, 7827: a byte lost in the first record under a sound header: the
//     header's length stands (the 0x00 after its terminator is no record's
//     flag), although every later record fits a byte earlier.
//  14154: a record's flag and first digit lost after a whole record whose
//     amount ends in a 2: the blanks go after that record, not before its
//     last digit, which would make the next record's date a plausible one.
//  22015, 14763: bytes doubled in the last record, before the end marker:
//     undone there instead of left after the records.
constexpr uint64_t kOnceViolated[] = {2453, 874,   13870, 14246, 13699,
                                      7827, 14154, 22015, 14763};

// Cases the sweep once found refused although their layout has evidence:
//  584, 317: one or two bytes doubled in the first record, so that no
//     record after it fits where the sound header puts the records.
//  1104: two bytes lost in the third record.
//  327, 1036: a torn first sector over an encrypted ledger with bytes
//     doubled or lost a few records after it: the first records in a row
//     prove the header's length, the later ones lie off its grid.
//  1034, 2015: bytes lost or doubled inside a torn first sector: every
//     record after it lies off both header lengths' grids, and the header is
//     made at the application's length with the shift undone in the torn
//     bytes.
//  1996, 862: the same where another file's sector or a byte lost a few
//     records after the torn bytes breaks the first records, so that the
//     proof is the records in a row after them.
constexpr uint64_t kOnceRefused[] = {584,  317,  1104, 327, 1036,
                                     1034, 2015, 1996, 862};

// Cases the repair does not yet pass, each a row of the damage still to be
// mended; they run on their own (DISABLED_OpenCases) until then, and the
// sample passes over them.
//  6986: one byte doubled in each of two records side by side, the first
//     of which still fits the grid: one edit of two bytes undoes both in the
//     second, and the first stays live, read a byte off.
//  22269: another file's sector starts at the last byte of a record's date
//     (encrypted), and that byte decrypts to a digit that makes a valid
//     date: the record stays an entry with the date and ??? and -1.
constexpr std::array<uint64_t, 2> kOpenCases{6986, 22269};

bool IsOpen(uint64_t seed) {
  for (uint64_t s : kOpenCases)
    if (s == seed) return true;
  return false;
}

class DamageSweep : public ::testing::TestWithParam<uint64_t> {};

TEST_P(DamageSweep, EveryIntactRecordStaysOrNothingChanges) {
  for (uint64_t seed = GetParam(); seed < kSampleCases; seed += kShards) {
    if (IsOpen(seed)) continue;
    const Case c = MakeCase(seed);
    const Outcome o = RunCase(c);
    EXPECT_NE(o.verdict, Verdict::kViolated) << c.label << ": " << o.why;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, DamageSweep,
                         ::testing::Range(uint64_t{0}, kShards),
                         [](const auto& info) {
                           return "shard" + std::to_string(info.param);
                         });

TEST(DamageSweep, CasesOnceViolatedOrRefusedKeepEveryIntactRecord) {
  std::vector<uint64_t> seeds(std::begin(kOnceViolated),
                              std::end(kOnceViolated));
  seeds.insert(seeds.end(), std::begin(kOnceRefused), std::end(kOnceRefused));
  for (uint64_t seed : seeds) {
    const Case c = MakeCase(seed);
    const Outcome o = RunCase(c);
    EXPECT_EQ(o.verdict, Verdict::kKept) << c.label << ": " << o.why;
  }
}

TEST(DamageSweep, DISABLED_OpenCases) {
  for (uint64_t seed : kOpenCases) {
    const Case c = MakeCase(seed);
    const Outcome o = RunCase(c);
    EXPECT_NE(o.verdict, Verdict::kViolated) << c.label << ": " << o.why;
  }
}

// The table by kind for any number of cases: kept, refused, violated.
TEST(DamageSweepTable, PrintsTheOutcomeByKind) {
  const uint64_t n = EnvNumber("PAMIRO_SWEEP_CASES", 0);
  if (n == 0) GTEST_SKIP() << "set PAMIRO_SWEEP_CASES to run the table";
  const uint64_t first = EnvNumber("PAMIRO_SWEEP_FIRST", 0);
  struct Row {
    uint64_t cases = 0, kept = 0, refused = 0, violated = 0;
  };
  std::map<std::string, Row> rows;
  for (uint64_t seed = first; seed < first + n; ++seed) {
    const Case c = MakeCase(seed);
    const Outcome o = RunCase(c);
    std::string kind = c.kinds.size() == 1 ? KindName(c.kinds[0])
                                           : std::string("two kinds together");
    for (const std::string& key : {kind, std::string("all")}) {
      Row& row = rows[key];
      ++row.cases;
      row.kept += o.verdict == Verdict::kKept;
      row.refused += o.verdict == Verdict::kRefused;
      row.violated += o.verdict == Verdict::kViolated;
    }
    if (o.verdict != Verdict::kKept)
      std::printf("%s %s: %s\n",
                  o.verdict == Verdict::kRefused ? "REFUSED" : "VIOLATED",
                  c.label.c_str(), o.why.c_str());
  }
  std::printf(
      "| Damage | Cases | Kept | Refused | Violated "
      "|\n|---|---|---|---|---|\n");
  for (const auto& [kind, row] : rows)
    std::printf("| %s | %llu | %llu | %llu | %llu |\n", kind.c_str(),
                (unsigned long long)row.cases, (unsigned long long)row.kept,
                (unsigned long long)row.refused,
                (unsigned long long)row.violated);
  EXPECT_EQ(rows["all"].violated, 0u);
}

}  // namespace
}  // namespace pamiro::testing::sweep
