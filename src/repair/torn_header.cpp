// The rebuild of a torn header, in steps:
//  1. The records after the torn bytes (from the first non-zero byte on) are
//     read at both header lengths a writer of the ledger uses; a record fits
//     when its flag is a record's flag and every field of the ledger's layout
//     passes (an encrypted record is decrypted first when the key is known).
//  2. Proof: one header length fits at least kProofRecords records and most of
//     those it sees (zeroed records are not seen), or as many in a row, the
//     other a quarter as many at most. Where neither does,
//     records that prove the layout as many in a row at another grid (bytes
//     lost or doubled inside the torn bytes) give the application's length.
//  3. The count: whole records, less a trailing run without a record's flag.
//  4. The header and the descriptors written from ledger_fields.h; the
//     version byte plain or encrypted as the flags say; the date kept when it
//     reads as one, else today's.
#include "repair/torn_header.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/coding.h"
#include "engine/dbf/dbf_header.h"
#include "repair/field_checks.h"
#include "repair/ledger_fields.h"

namespace pamiro::repair {
namespace {

constexpr size_t kSlot = engine::kDbfDescriptorSize;
constexpr size_t kLedgerRecordLen = 199;
constexpr size_t kTerminatorAt = 32 + kSlot * kLedgerFieldCount;  // 288
constexpr uint64_t kProofRecords = 8;
constexpr uint64_t kLookedAt = 64;

struct Evidence {
  uint64_t fit = 0, seen = 0;
  // The most records seen that fit one after another: a byte lost or doubled
  // further on moves the later records, not these, and another file's bytes
  // over the first records fail before them.
  uint64_t leading = 0;
  uint64_t in_a_row = 0;  // those that fit since the last one that did not
  bool encrypted = false;
};

// Whether the record's bytes are this ledger's record.
bool Fits(std::string& rec, const HeaderPlanOptions& options,
          Evidence* evidence) {
  const uint8_t flag = uint8_t(rec[0]);
  if (crypt::IsEncryptedFlag(flag)) {
    evidence->encrypted = true;
    if (!options.key) return true;  // the flags alone, until the key is known
    crypt::DecryptBytes(*options.key,
                        reinterpret_cast<uint8_t*>(rec.data()) + 1,
                        rec.size() - 1);
  } else if (flag != ' ' && flag != '*') {
    return false;
  }
  size_t pos = 1;
  for (const KnownField& f : kLedgerFields) {
    if (CheckField(f.type, std::string_view(rec).substr(pos, f.width),
                   options.convention, options.current_year) == Verdict::kFails)
      return false;
    pos += f.width;
  }
  return true;
}

Result<std::string> ReadRecordAt(platform::File& file, uint64_t at) {
  std::string rec(kLedgerRecordLen, '\0');
  size_t got = 0;
  Status s = file.ReadAt(at, rec.data(), rec.size(), &got);
  if (!s.ok()) return s;
  rec.resize(got);
  return rec;
}

// Step 1 for one header length: the records from the first one that starts
// at or after `from`.
Result<Evidence> Look(platform::File& file, uint64_t size, uint64_t header_len,
                      uint64_t from, const HeaderPlanOptions& options) {
  Evidence e;
  uint64_t k = from > header_len ? (from - header_len + kLedgerRecordLen - 1) /
                                       kLedgerRecordLen
                                 : 0;
  for (; e.seen < kLookedAt; ++k) {
    const uint64_t at = header_len + k * kLedgerRecordLen;
    if (at + kLedgerRecordLen > size) break;
    auto rec = ReadRecordAt(file, at);
    if (!rec.ok()) return rec.status();
    if (rec->size() != kLedgerRecordLen) break;
    // A zeroed sector's records are no evidence for either length.
    if (std::all_of(rec->begin(), rec->end(),
                    [&](char c) { return c == (*rec)[0]; }))
      continue;
    const bool fits = Fits(*rec, options, &e);
    e.in_a_row = fits ? e.in_a_row + 1 : 0;
    e.leading = std::max(e.leading, e.in_a_row);
    ++e.seen;
    e.fit += fits ? 1 : 0;
  }
  return e;
}

Result<uint64_t> FirstNonZero(platform::File& file, uint64_t size) {
  std::vector<uint8_t> buf(65536);
  for (uint64_t at = 0; at < size; at += buf.size()) {
    size_t got = 0;
    Status s = file.ReadAt(at, buf.data(), buf.size(), &got);
    if (!s.ok()) return s;
    for (size_t i = 0; i < got; ++i) {
      if (buf[i] != 0) return at + i;
    }
    if (got < buf.size()) break;
  }
  return size;
}

// One length proves the layout when enough records fit there, most of those
// seen or enough in a row (the others may lie a few bytes off, which the
// layout of the whole file undoes), and clearly more than
// at the other length (another file's bytes over some records fail at both).
bool Proves(const Evidence& e, const Evidence& other) {
  return e.fit >= kProofRecords &&
         (e.fit * 2 > e.seen || e.leading >= kProofRecords) &&
         e.fit >= 4 * other.fit;
}

// Bytes lost or doubled inside the torn bytes move every record after them
// off both lengths' grids: the records that prove the layout at some other
// grid, as many in a row, and clearly more than at either
// length. None when no grid does.
Result<std::optional<Evidence>> ShiftedProof(platform::File& file,
                                             uint64_t size, uint64_t from,
                                             const HeaderPlanOptions& options,
                                             const Evidence (&seen)[2]) {
  const uint64_t other = std::max(seen[0].fit, seen[1].fit);
  std::optional<Evidence> best;
  // Every grid but the two lengths' (290 and 290 + 198, which is 289's).
  for (uint64_t delta = 1; delta + 1 < kLedgerRecordLen; ++delta) {
    const uint64_t start = kTerminatorAt + 2 + delta;
    if (size < start + kLedgerRecordLen) break;
    auto e = Look(file, size, start, from, options);
    if (!e.ok()) return e.status();
    if (e->leading < kProofRecords || e->fit < 4 * other) continue;
    if (!best || e->leading > best->leading) best = *e;
  }
  return best;
}

// Step 3.
// A trailing record leaves the count when its flag is no record's flag (zero
// fill, the end marker): a record with a damaged field stays for the scan.
Result<uint64_t> CountRecords(platform::File& file, uint64_t size,
                              uint64_t header_len) {
  uint64_t count = (size - header_len) / kLedgerRecordLen;
  while (count > 0) {
    auto rec = ReadRecordAt(file, header_len + (count - 1) * kLedgerRecordLen);
    if (!rec.ok()) return rec.status();
    const uint8_t flag = rec->empty() ? 0 : uint8_t((*rec)[0]);
    if (flag == ' ' || flag == '*' || crypt::IsEncryptedFlag(flag)) break;
    --count;
  }
  return count;
}

// Step 4: the header's first 32 bytes and the descriptors.
std::string LedgerHeader(const std::string& found, uint64_t header_len,
                         uint64_t count, bool encrypted) {
  std::string h(header_len, '\0');
  h[0] = char(encrypted ? 0x06 : 0x03);
  const uint8_t month = found.size() > 2 ? uint8_t(found[2]) : 0;
  const uint8_t day = found.size() > 3 ? uint8_t(found[3]) : 0;
  if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
    h.replace(1, 3, found, 1, 3);
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    h[1] = char(local.tm_year);
    h[2] = char(local.tm_mon + 1);
    h[3] = char(local.tm_mday);
  }
  auto* b = reinterpret_cast<uint8_t*>(h.data());
  EncodeLE32(b + engine::kDbfCountOffset, uint32_t(count));
  EncodeLE16(b + engine::kDbfHeaderLenOffset, uint16_t(header_len));
  EncodeLE16(b + engine::kDbfRecordLenOffset, uint16_t(kLedgerRecordLen));
  for (size_t i = 0; i < kLedgerFieldCount; ++i) {
    uint8_t* d = b + 32 + kSlot * i;
    std::memcpy(d, kLedgerFields[i].name, std::strlen(kLedgerFields[i].name));
    d[engine::kDbfFieldTypeOffset] = kLedgerFields[i].type;
    d[engine::kDbfFieldWidthOffset] = kLedgerFields[i].width;
    d[engine::kDbfFieldWidthOffset + 1] = kLedgerFields[i].decimals;
  }
  b[kTerminatorAt] = engine::kDbfTerminator;
  return h;
}

}  // namespace

bool DescriptorsGone(const uint8_t* start, size_t n) {
  for (size_t at = 32; at + kSlot <= std::min(n, kTerminatorAt); at += kSlot) {
    size_t len = 0;
    while (len < 11 && start[at + len] != 0) ++len;
    if (engine::IsValidFieldName(
            std::string_view(reinterpret_cast<const char*>(start + at), len)))
      return false;
  }
  return true;
}

Result<HeaderPlan> RebuildTornHeader(platform::File& file, uint64_t size,
                                     const HeaderPlanOptions& options) {
  HeaderPlan plan;
  plan.file_size = size;
  std::string start(kTerminatorAt, '\0');
  size_t read = 0;
  Status r = file.ReadAt(0, start.data(), start.size(), &read);
  if (!r.ok()) return r;
  if (!DescriptorsGone(reinterpret_cast<const uint8_t*>(start.data()), read))
    return plan;
  auto from = FirstNonZero(file, size);
  if (!from.ok()) return from.status();
  uint64_t chosen = 0;
  Evidence proof;
  const uint64_t lengths[] = {kTerminatorAt + 2, kTerminatorAt + 1};
  Evidence seen[2];
  for (int i = 0; i < 2; ++i) {
    if (size < lengths[i] + kLedgerRecordLen) return plan;
    auto e = Look(file, size, lengths[i], *from, options);
    if (!e.ok()) return e.status();
    seen[i] = *e;
  }
  for (int i = 0; i < 2; ++i) {
    if (Proves(seen[i], seen[1 - i])) {
      chosen = lengths[i];
      proof = seen[i];
    }
  }
  if (chosen == 0) {
    auto shifted = ShiftedProof(file, size, *from, options, seen);
    if (!shifted.ok()) return shifted.status();
    if (!*shifted) return plan;
    // The application's own length: the layout of the whole file undoes
    // the shift inside the torn bytes.
    chosen = lengths[0];
    proof = **shifted;
  }
  auto count = CountRecords(file, size, chosen);
  if (!count.ok()) return count.status();
  std::string found(chosen, '\0');
  size_t got = 0;
  Status s = file.ReadAt(0, found.data(), found.size(), &got);
  if (!s.ok()) return s;
  plan.found = true;
  plan.rebuilt = true;
  plan.encrypted = proof.encrypted;
  plan.header_len = uint32_t(chosen);
  plan.record_len = kLedgerRecordLen;
  plan.record_count = uint32_t(*count);
  for (const KnownField& f : kLedgerFields)
    plan.fields.push_back(FieldEntry{f.type, f.width, f.name});
  plan.original = found;
  plan.mended = LedgerHeader(found, chosen, *count, proof.encrypted);
  plan.mends.push_back(RebuiltHeaderLine(*count));
  return plan;
}

std::string RebuiltHeaderLine(uint64_t count) {
  return "손상된 헤더를 장부의 필드 목록에 따라 새로 만들었습니다 (찾은 "
         "레코드 " +
         std::to_string(count) + "개).";
}

}  // namespace pamiro::repair
