// A seeded random damage sweep with an exact oracle. A ledger is generated
// from a seed, plain or encrypted, and damaged as power cuts, failing disks
// and bad copies damage files, one or two kinds at a time. Every byte of the
// damaged file remembers where it came from (an offset of the sound ledger, or
// nothing for zeros, junk and changed bytes), so the records the damage left
// whole are known exactly, and the repair is judged against them.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pamiro::testing::sweep {

enum class Kind {
  kZeroedSector,
  kZeroedSectors,
  kForeignSector,
  kByteFlips,
  kHeaderBitFlips,
  kBytesLost,
  kBytesDoubled,
  kTwoShifts,
  kTruncated,
  kAppended,
  kCountTooLow,
};
inline constexpr int kKinds = 11;
const char* KindName(Kind k);

// A sound ledger of the application's layout: the bytes as the file holds
// them (encrypted when `password` is not empty) and the plain bytes.
struct Ledger {
  std::string file;
  std::string plain;
  uint32_t records = 0;
  std::string password;
};
Ledger MakeLedger(std::mt19937& rng, uint32_t records, bool encrypted);

// The damaged file and, for each of its bytes, the offset of the sound file it
// holds unchanged, or -1.
struct Damaged {
  std::string bytes;
  std::vector<int64_t> origin;
  std::string note;
};
Damaged Whole(const std::string& file);
void Apply(Kind kind, std::mt19937& rng, Damaged* d, uint32_t records);
// Damage at a chosen place: `n` bytes doubled at `at`, or zeroed from `at`.
void DoubleAt(Damaged* d, size_t at, size_t n);
void ZeroAt(Damaged* d, size_t at, size_t n);

// The records (0-based) of the sound ledger (its records from `header_len`)
// that lie whole and in one piece in the damaged file.
std::vector<uint32_t> IntactRecords(const Damaged& d, uint32_t records,
                                    uint32_t header_len = 290);

// One case of the sweep: its seed decides everything.
struct Case {
  uint64_t seed = 0;
  std::vector<Kind> kinds;
  uint32_t records = 0;
  bool encrypted = false;
  std::string label;  // kinds, size and seed, for a failure's message
};
Case MakeCase(uint64_t seed);

enum class Verdict { kKept, kRefused, kViolated };
struct Outcome {
  Verdict verdict = Verdict::kViolated;
  std::string why;  // for a refusal or a violation
};

// Runs the repair button's diagnosis on the case in a fresh folder and judges
// it: every intact record in the repaired ledger byte for byte at its place
// (decrypted); no live record made of nothing or of junk; the count from the
// file's size equal to the header's; the safety copy giving back the damaged
// file exactly; a refusal changing nothing.
Outcome RunCase(const Case& c);

// The judge of one repair: "" when every record of `intact` (0-based) is in
// `after` byte for byte at its place in `plain` (the sound ledger's plain
// bytes, of `records` records), no live record is made of nothing or of junk,
// and the count from the size is the header's; else what broke. A record's
// place is its number: when the damage took the header's length bytes
// (`header_length_lost`), nothing in the file tells which of the two lengths a
// ledger header can have (289, 290) the ledger had, and either is its place
// as long as every record keeps its number.
std::string JudgeRepair(const std::string& plain, uint32_t records,
                        const std::vector<uint32_t>& intact,
                        const std::string& after,
                        bool header_length_lost = false);

// The ledger's entry of the safety copy in `dir`'s backup folder; `*why` set
// when it cannot be read.
std::string SafetyCopyOfLedger(const std::string& dir, std::string* why);

}  // namespace pamiro::testing::sweep
