// The header plan, in steps:
//  1. Read the start of the file (a header is at most 64 KB).
//  2. The descriptors: slots of 32 bytes from offset 32 up to the terminator;
//     a slot that does not look like a descriptor ends the array unless more
//     descriptors follow it. Each slot is matched with the ledger's own fields
//     by name, or by place when it is the only one left unmatched.
//  3. Restore the name and type of each matched slot; restore its width when
//     that makes the widths add up to the record length. A damaged slot that
//     matches no field ends the plan: the header is too broken.
//  4. The record length: the widths' sum, when the header's value is not it and
//     every field is the ledger's own.
//  5. The terminator goes back after the last descriptor when it is missing.
//  6. The header length: kept when it fits the descriptors and records start
//     there; otherwise the place after the terminator where records are found.
//  7. The version byte, when the engine knows no such version: encrypted when
//     the records carry the encrypted flags, plain otherwise.
//  8. The record count: whole records only; raised over records past the count
//     that look like records, lowered over a trailing run of bytes that do not
//     (zero fill, junk after the end marker).
//  9. The engine's own header reading must accept the result.
#include "repair/header_doctor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "common/coding.h"
#include "engine/dbf/dbf_header.h"
#include "repair/field_checks.h"
#include "repair/ledger_fields.h"
#include "repair/torn_header.h"

namespace pamiro::repair {
namespace {

using engine::kDbfCountOffset;
using engine::kDbfHeaderLenOffset;
using engine::kDbfRecordLenOffset;
constexpr size_t kHeaderSize = engine::kDbfHeaderSize;
constexpr size_t kSlotSize = engine::kDbfDescriptorSize;
constexpr size_t kNameBytes = 11;
constexpr size_t kTypeOffset = engine::kDbfFieldTypeOffset;
constexpr size_t kWidthOffset = engine::kDbfFieldWidthOffset;
constexpr size_t kHighWidthOffset = 17;
constexpr size_t kMaxSlots = 255;
constexpr size_t kMaxHeaderRead = 65536;
constexpr uint8_t kTerminator = engine::kDbfTerminator;
// Records looked at for evidence of where the records start and whether they
// are encrypted.
constexpr uint64_t kEvidenceRecords = 16;
constexpr uint64_t kEncryptionEvidenceRecords = 64;

std::string ByteText(uint8_t b) {
  if (b > 0x20 && b < 0x7F) return std::string("'") + char(b) + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", b);
  return hex;
}

struct Slot {
  size_t offset = 0;  // in the file
  std::string name;   // upper case; empty when the name bytes are no name
  uint8_t type = 0;
  uint8_t width = 0;
  uint8_t high_width = 0;
  int known = -1;  // index into kLedgerFields
};

Slot ReadSlot(const uint8_t* d, size_t offset) {
  Slot s;
  s.offset = offset;
  size_t len = 0;
  while (len < kNameBytes && d[len] != 0) ++len;
  const std::string_view bytes(reinterpret_cast<const char*>(d), len);
  if (engine::IsValidFieldName(bytes)) {
    for (char c : bytes) s.name += AsciiUpper(c);
  }
  s.type = d[kTypeOffset];
  s.width = d[kWidthOffset];
  s.high_width = d[kHighWidthOffset];
  for (size_t k = 0; k < kLedgerFieldCount && !s.name.empty(); ++k) {
    if (s.name == kLedgerFields[k].name) s.known = int(k);
  }
  return s;
}

bool LooksLikeDescriptor(const Slot& s) {
  return s.known >= 0 ||
         (!s.name.empty() && engine::IsKnownFieldType(char(s.type)) &&
          s.width > 0);
}

// The record length the widths add up to; a character field's byte 17 is the
// high byte of its width in the wide reading and ignored in the narrow one.
uint64_t RecordLengthOf(const std::vector<Slot>& slots, bool wide) {
  uint64_t sum = 1;
  for (const Slot& s : slots) {
    sum += s.width + ((wide && s.type == 'C') ? 256u * s.high_width : 0u);
  }
  return sum;
}

bool RecordLengthFits(const std::vector<Slot>& slots, uint64_t record_len) {
  return RecordLengthOf(slots, true) == record_len ||
         RecordLengthOf(slots, false) == record_len;
}

class Planner {
 public:
  Planner(platform::File& file, uint64_t size, const HeaderPlanOptions& options)
      : file_(file), size_(size), options_(options) {}

  Result<HeaderPlan> Run() {
    plan_.file_size = size_;
    if (size_ < kHeaderSize + kSlotSize + 1)
      return Broken("파일 길이 (헤더보다 짧음)", "file too short");
    buf_.resize(size_t(std::min<uint64_t>(size_, kMaxHeaderRead)));
    size_t got = 0;
    Status s = file_.ReadAt(0, buf_.data(), buf_.size(), &got);
    if (!s.ok()) return s;
    buf_.resize(got);
    if (buf_.size() < kHeaderSize + kSlotSize + 1)
      return Broken("파일 길이 (헤더보다 짧음)", "short read");
    mended_ = buf_;

    const uint32_t stated_count = DecodeLE32(buf_.data() + kDbfCountOffset);
    const uint16_t stated_hl = DecodeLE16(buf_.data() + kDbfHeaderLenOffset);
    const uint16_t stated_rl = DecodeLE16(buf_.data() + kDbfRecordLenOffset);

    if (!ReadSlots(stated_rl)) return plan_;
    if (!MatchAndRestoreSlots(stated_rl)) return plan_;
    if (!SettleRecordLength(stated_rl)) return plan_;
    const size_t term = kHeaderSize + kSlotSize * slots_.size();
    if (!SettleHeaderLength(stated_hl, term)) return plan_;
    if (!terminated_) {
      mended_[term] = kTerminator;
      plan_.mends.push_back("필드 설명 끝 표시(0x0D)를 넣었습니다.");
    }
    SettleVersion();
    s = SettleRecordCount(stated_count);
    if (!s.ok()) return s;
    if (!plan_.damage.empty()) return plan_;

    plan_.original.assign(reinterpret_cast<const char*>(buf_.data()),
                          header_len_);
    plan_.mended.assign(reinterpret_cast<const char*>(mended_.data()),
                        header_len_);
    auto parsed = engine::ParseDbfHeader(
        reinterpret_cast<const uint8_t*>(plan_.mended.data()),
        plan_.mended.size(), size_);
    if (!parsed.ok()) return Broken("필드 설명", parsed.status().message());
    plan_.found = true;
    plan_.header_len = header_len_;
    plan_.record_len = record_len_;
    for (const Slot& slot : slots_) {
      // The scan takes each width from byte 16 alone.
      const uint8_t* d = mended_.data() + slot.offset;
      plan_.fields.push_back(FieldEntry{d[kTypeOffset], d[kWidthOffset]});
    }
    return plan_;
  }

 private:
  HeaderPlan Broken(const std::string& damage, const std::string& detail) {
    plan_.found = false;
    plan_.damage = damage;
    plan_.detail = detail;
    return plan_;
  }

  // A line of the closing message for one mend: "<what>: <from> → <to>".
  void NoteMend(const std::string& what, const std::string& from,
                const std::string& to) {
    plan_.mends.push_back(what + ": " + from + " → " + to);
  }

  // A 16-bit number of the header set to `to` in the mended bytes, and noted.
  void MendLE16(size_t offset, const std::string& what, uint16_t from,
                uint16_t to) {
    EncodeLE16(mended_.data() + offset, to);
    NoteMend(what, std::to_string(from), std::to_string(to));
  }

  // Step 2. The stated header length is no guide here (it may be the lie);
  // the terminator, the look of each slot and the record length are.
  bool ReadSlots(uint16_t stated_rl) {
    const size_t limit = buf_.size();
    uint64_t filled = 1;  // the record bytes the descriptors so far account for
    size_t pos = kHeaderSize;
    while (pos < limit && slots_.size() < kMaxSlots) {
      if (buf_[pos] == kTerminator) {
        terminated_ = true;
        break;
      }
      if (pos + kSlotSize > limit) break;
      Slot s = ReadSlot(buf_.data() + pos, pos);
      // Once the widths fill the record, only one of the ledger's own fields
      // may follow: anything else is where the lost terminator was.
      if (filled == stated_rl && s.known < 0) break;
      if (!LooksLikeDescriptor(s)) {
        // A damaged descriptor inside the array is followed by another
        // descriptor or by the terminator; anything else ends the array.
        const size_t next = pos + kSlotSize;
        bool inside = false;
        if (next < limit && buf_[next] == kTerminator) inside = true;
        if (next + kSlotSize <= limit &&
            LooksLikeDescriptor(ReadSlot(buf_.data() + next, next)))
          inside = true;
        if (!inside) break;
      }
      filled += s.width;
      slots_.push_back(std::move(s));
      pos += kSlotSize;
    }
    if (slots_.empty()) {
      Broken("필드 설명 (하나도 읽을 수 없음)", "no field descriptors");
      return false;
    }
    return true;
  }

  // Step 3.
  bool MatchAndRestoreSlots(uint16_t stated_rl) {
    // By place: the ledger's fields in their own order, one slot unmatched.
    if (slots_.size() == kLedgerFieldCount) {
      int unmatched = -1, misplaced = 0;
      for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].known < 0) {
          unmatched = unmatched < 0 ? int(i) : -2;
        } else if (slots_[i].known != int(i)) {
          ++misplaced;
        }
      }
      // Only a slot whose name bytes are no name at all, and whose width is
      // that field's width: a valid name is a field the ledger does not have.
      if (unmatched >= 0 && misplaced == 0 && slots_[unmatched].name.empty() &&
          slots_[unmatched].width == kLedgerFields[unmatched].width) {
        slots_[unmatched].known = unmatched;
      }
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
      Slot& s = slots_[i];
      if (s.known < 0) {
        if (LooksLikeDescriptor(s)) continue;
        Broken("필드 설명 " + std::to_string(i + 1) + "번",
               "descriptor " + std::to_string(i + 1) +
                   " is damaged and not a ledger field");
        return false;
      }
      const KnownField& k = kLedgerFields[s.known];
      uint8_t* d = mended_.data() + s.offset;
      if (s.name != k.name) {
        std::memset(d, 0, kNameBytes);
        std::memcpy(d, k.name, std::strlen(k.name));
        plan_.mends.push_back("필드 " + std::to_string(i + 1) + "번의 이름을 " +
                              k.name + "(으)로 되살렸습니다.");
        s.name = k.name;
      }
      if (s.type != k.type) {
        NoteMend("필드 " + std::string(k.name) + "의 형식", ByteText(s.type),
                 ByteText(k.type));
        d[kTypeOffset] = k.type;
        s.type = k.type;
      }
    }
    // Widths: restored only when that makes them add up to the record length.
    if (!RecordLengthFits(slots_, stated_rl)) {
      std::vector<Slot> restored = slots_;
      for (Slot& s : restored) {
        if (s.known < 0) continue;
        s.width = kLedgerFields[s.known].width;
        if (s.type == 'C') s.high_width = 0;
      }
      if (RecordLengthFits(restored, stated_rl)) RestoreWidths(restored);
    }
    return true;
  }

  void RestoreWidths(const std::vector<Slot>& restored) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      Slot& s = slots_[i];
      const Slot& r = restored[i];
      if (s.width == r.width && s.high_width == r.high_width) continue;
      uint8_t* d = mended_.data() + s.offset;
      NoteMend(
          "필드 " + s.name + "의 길이",
          std::to_string(s.width + 256 * (s.type == 'C' ? s.high_width : 0)),
          std::to_string(r.width));
      d[kWidthOffset] = r.width;
      d[kHighWidthOffset] = r.high_width;
      s = r;
    }
  }

  // Step 4.
  bool SettleRecordLength(uint16_t stated_rl) {
    if (RecordLengthFits(slots_, stated_rl)) {
      record_len_ = stated_rl;
      return true;
    }
    const bool all_known =
        std::all_of(slots_.begin(), slots_.end(),
                    [](const Slot& s) { return s.known >= 0; });
    const uint64_t sum = RecordLengthOf(slots_, false);
    if (!all_known || sum > 0xFFFF) {
      Broken("레코드 길이", "record length " + std::to_string(stated_rl) +
                                " does not fit the field widths");
      return false;
    }
    record_len_ = uint32_t(sum);
    MendLE16(kDbfRecordLenOffset, "레코드 길이", stated_rl, uint16_t(sum));
    return true;
  }

  // How many of the first records from `start` look like records (a record's
  // flag and fields that mostly pass), of how many lie in the file.
  std::pair<uint64_t, uint64_t> RecordEvidence(uint64_t start) {
    uint64_t good = 0, seen = 0;
    std::string rec(record_len_, '\0');
    for (uint64_t r = 0; r < kEvidenceRecords; ++r) {
      const uint64_t at = start + r * record_len_;
      if (at + record_len_ > size_) break;
      size_t got = 0;
      if (!file_.ReadAt(at, rec.data(), rec.size(), &got).ok() ||
          got != rec.size())
        break;
      ++seen;
      const Look look = LookAt(rec, /*any_flag=*/true);
      good += (look.flag_ok && look.fields_ok) ? 1 : 0;
    }
    return {good, seen};
  }

  // Step 6.
  bool SettleHeaderLength(uint16_t stated_hl, size_t term) {
    const size_t min_hl = term + 1;
    // Records start right after the terminator, or after one 0x00 byte.
    size_t usual = min_hl;
    if (min_hl < buf_.size() && buf_[min_hl] == 0x00) usual = min_hl + 1;
    bool keep = stated_hl >= min_hl && stated_hl <= size_;
    // The usual lengths need no evidence; a longer one must have records where
    // it points, at least as many as the usual place has.
    if (keep && stated_hl > min_hl + 1) {
      auto [good, seen] = RecordEvidence(stated_hl);
      auto [usual_good, usual_seen] = RecordEvidence(usual);
      keep = seen == 0 || (good * 2 > seen && good >= usual_good);
    }
    if (keep) {
      header_len_ = stated_hl;
      return true;
    }
    auto [good, seen] = RecordEvidence(usual);
    if (usual > 0xFFFF || usual > size_ || (seen > 0 && good * 2 <= seen)) {
      Broken("헤더 길이",
             "header length " + std::to_string(stated_hl) +
                 " does not fit the descriptors, and no records follow them");
      return false;
    }
    header_len_ = uint32_t(usual);
    MendLE16(kDbfHeaderLenOffset, "헤더 길이", stated_hl, uint16_t(usual));
    return true;
  }

  // Step 7.
  void SettleVersion() {
    const uint8_t v = buf_[0];
    if (engine::IsKnownDbfVersion(v)) {
      plan_.encrypted = crypt::IsEncryptedVersion(v);
      return;
    }
    bool marked = false;
    for (uint64_t r = 0; r < kEncryptionEvidenceRecords && !marked; ++r) {
      const uint64_t at = header_len_ + r * record_len_;
      if (at + record_len_ > size_) break;
      uint8_t flag = 0;
      size_t got = 0;
      if (!file_.ReadAt(at, &flag, 1, &got).ok() || got != 1) break;
      marked =
          flag == crypt::kEncryptedLive || flag == crypt::kEncryptedDeleted;
    }
    plan_.encrypted = marked;
    const uint8_t fixed = marked ? 0x06 : 0x03;
    mended_[0] = fixed;
    NoteMend("버전 바이트", ByteText(v), ByteText(fixed));
  }

  Status ReadRecord(uint64_t recno, std::string* rec) {
    rec->assign(record_len_, '\0');
    size_t got = 0;
    Status s = file_.ReadAt(header_len_ + (recno - 1) * uint64_t(record_len_),
                            rec->data(), record_len_, &got);
    if (s.ok() && got != record_len_)
      s = Status::IOError(file_.path() + ": the file shrank");
    return s;
  }

  // Whether the record's flag is a record's flag, and whether most of its
  // tested fields pass their tests.
  struct Look {
    bool flag_ok;
    bool fields_ok;
  };
  // `any_flag`: the encrypted flags count as a record's flag whatever the
  // version byte says (while the version is not settled yet). An encrypted
  // record is decrypted in `rec` itself.
  Look LookAt(std::string& rec, bool any_flag = false) {
    const uint8_t flag = uint8_t(rec[0]);
    const bool encrypted_flag =
        flag == crypt::kEncryptedLive || flag == crypt::kEncryptedDeleted;
    Look look{flag == ' ' || flag == '*' ||
                  ((plan_.encrypted || any_flag) && encrypted_flag),
              false};
    if (encrypted_flag) {
      if (!options_.key) {
        look.fields_ok = true;  // cannot be told without the key
        return look;
      }
      crypt::DecryptBytes(*options_.key,
                          reinterpret_cast<uint8_t*>(rec.data()) + 1,
                          rec.size() - 1);
    }
    int tested = 0, passed = 0;
    size_t pos = 1;
    for (const Slot& s : slots_) {
      const uint8_t* d = mended_.data() + s.offset;
      const size_t width = d[kWidthOffset];
      if (pos + width > rec.size()) break;
      const Verdict v =
          CheckField(d[kTypeOffset], std::string_view(rec).substr(pos, width),
                     options_.convention, options_.current_year);
      if (v != Verdict::kNotTested) {
        ++tested;
        passed += v == Verdict::kPasses ? 1 : 0;
      }
      pos += width;
    }
    look.fields_ok = tested == 0 || passed * 2 > tested;
    return look;
  }

  // Step 8.
  Status SettleRecordCount(uint32_t stated) {
    const uint64_t whole =
        size_ > header_len_ ? (size_ - header_len_) / record_len_ : 0;
    uint64_t count = std::min<uint64_t>(stated, whole);
    std::string rec;
    // Records past the count join it while they look like records.
    while (stated <= whole && count < whole) {
      Status s = ReadRecord(count + 1, &rec);
      if (!s.ok()) return s;
      const Look look = LookAt(rec);
      if (!look.flag_ok || !look.fields_ok) break;
      ++count;
    }
    // A trailing run of records that look like nothing a writer made leaves it.
    const uint64_t before_trim = count;
    while (count > 0) {
      Status s = ReadRecord(count, &rec);
      if (!s.ok()) return s;
      const Look look = LookAt(rec);
      if (look.flag_ok || look.fields_ok) break;
      --count;
    }
    if (before_trim > 0 &&
        (count == 0 || (before_trim - count) * 2 > before_trim)) {
      Broken("레코드 부분 (대부분 레코드로 읽을 수 없음)",
             "the records do not look like records from record " +
                 std::to_string(count + 1));
      return Status::OK();
    }
    plan_.record_count = uint32_t(count);
    if (count != stated) {
      EncodeLE32(mended_.data() + kDbfCountOffset, uint32_t(count));
      NoteMend("레코드 수", std::to_string(stated), std::to_string(count));
    }
    return Status::OK();
  }

  platform::File& file_;
  const uint64_t size_;
  const HeaderPlanOptions& options_;
  HeaderPlan plan_;
  std::vector<uint8_t> buf_, mended_;
  std::vector<Slot> slots_;
  bool terminated_ = false;
  uint32_t header_len_ = 0;
  uint32_t record_len_ = 0;
};

}  // namespace

Result<HeaderPlan> PlanHeader(platform::FileSystem& fs, const std::string& path,
                              const HeaderPlanOptions& options) {
  auto opened =
      fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
  if (!opened.ok()) return opened.status();
  auto size = (*opened)->Size();
  if (!size.ok()) return size.status();
  Planner planner(**opened, *size, options);
  auto plan = planner.Run();
  if (plan.ok() && !plan->found) {  // a torn first sector (torn_header.h)
    auto rebuilt = RebuildTornHeader(**opened, *size, options);
    if (!rebuilt.ok() || rebuilt->found) return rebuilt;
  }
  return plan;
}

Status WriteHeaderMends(platform::FileSystem& fs, const std::string& path,
                        const HeaderPlan& plan) {
  if (!plan.changed()) return Status::OK();
  auto opened =
      fs.Open(path, platform::Access::kReadWrite, platform::Share::kDenyNone);
  if (!opened.ok()) return opened.status();
  platform::File& file = **opened;
  const size_t n = std::min<size_t>(
      {plan.original.size(), plan.mended.size(), plan.header_len});
  for (size_t i = 0; i < n;) {
    if (plan.original[i] == plan.mended[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && plan.original[end] != plan.mended[end]) ++end;
    Status s = file.WriteAt(i, plan.mended.data() + i, end - i);
    if (!s.ok()) return s;
    i = end;
  }
  return file.Sync();
}

}  // namespace pamiro::repair
