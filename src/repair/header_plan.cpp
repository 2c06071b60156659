// The header plan, in steps:
//  1. Read the start of the file (a header is at most 64 KB).
//  2. The descriptors: slots of 32 bytes from offset 32 up to the terminator;
//     a 0x0D byte is the terminator only where the widths so far fill the
//     record (or no descriptor follows it), and a slot that does not look like
//     a descriptor ends the array unless more descriptors follow it. Each slot
//     is matched with the ledger's own fields by name, or by place (type and
//     width) when it is the one unmatched slot where one of them is missing.
//  3. Restore the name and type of each matched slot; restore its width when
//     that makes the widths add up to the record length. A damaged slot that
//     matches no field ends the plan: the header is too broken.
//  4. The record length: the widths' sum, when the header's value is not it and
//     every field is the ledger's own. A width the ledger's list contradicts
//     for one of its fields ends the plan.
//  5. The terminator goes back after the last descriptor when it is missing.
//  6. The header length: every start the damage allows is scored by the
//     records (layout_evidence.h); the records must confirm it, clearly
//     better than any other start.
//  7. The version byte, when the engine knows no such version or every record
//     flag seen contradicts its encryption: encrypted when the records carry
//     the encrypted flags, plain otherwise.
//  8. The record count, a first reading the layout settles: whole records
//     only; raised over records past the count that are this ledger's
//     records, lowered over the last few records when they do not look like
//     records (zero fill, junk after the end marker).
//  9. The engine's own header reading must accept the result.
#include "repair/header_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/ascii.h"
#include "common/coding.h"
#include "engine/dbf/dbf_header.h"
#include "repair/field_checks.h"
#include "repair/header_bytes.h"
#include "repair/layout_evidence.h"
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
// Records looked at for evidence of where the records start (per candidate)
// and whether they are encrypted.
constexpr uint64_t kLeadingEvidence = 16;
constexpr uint64_t kEncryptionEvidenceRecords = 64;
// Records at the end that the first reading of the count drops at most.
constexpr uint64_t kTrimmedRecords = 64;

std::string ByteText(uint8_t b) {
  if (b > 0x20 && b < 0x7F) return std::string("'") + char(b) + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", b);
  return hex;
}

// A descriptor's name as its bytes hold it: up to the first zero, at most 11.
std::string_view NameOf(const uint8_t* d) {
  size_t len = 0;
  while (len < kNameBytes && d[len] != 0) ++len;
  return std::string_view(reinterpret_cast<const char*>(d), len);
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
  const std::string_view bytes = NameOf(d);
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
    sum += engine::DbfFieldWidth(s.type, s.width, s.high_width, wide);
  }
  return sum;
}

bool RecordLengthFits(const std::vector<Slot>& slots, uint64_t record_len) {
  return RecordLengthOf(slots, true) == record_len ||
         RecordLengthOf(slots, false) == record_len;
}

// The fields as the engine lays them out: the wide reading of the character
// widths when it adds up to the record length, the narrow one otherwise. The
// names are given once the header is mended.
std::vector<FieldEntry> FieldsOf(const std::vector<Slot>& slots,
                                 uint64_t record_len) {
  const bool wide = RecordLengthOf(slots, true) == record_len;
  std::vector<FieldEntry> fields;
  for (const Slot& s : slots) {
    fields.push_back(FieldEntry{
        s.type, engine::DbfFieldWidth(s.type, s.width, s.high_width, wide),
        std::string()});
  }
  return fields;
}

// A descriptor whose first name byte became the terminator byte: the rest of
// the slot still reads as a descriptor.
bool LooksLikeDescriptorBehindTerminator(const uint8_t* d) {
  uint8_t copy[kSlotSize];
  std::memcpy(copy, d, kSlotSize);
  copy[0] = 'X';
  const Slot s = ReadSlot(copy, 0);
  return !s.name.empty() && engine::IsKnownFieldType(char(s.type)) &&
         s.width > 0;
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
    if (!WidthsAreTheLedgers()) return plan_;
    fields_ = FieldsOf(slots_, record_len_);
    const size_t term = kHeaderSize + kSlotSize * slots_.size();
    if (!SettleHeaderLength(stated_hl, term)) return plan_;
    if (!terminated_) {
      mended_[term] = kTerminator;
      plan_.mends.push_back("필드 설명 끝 표시(0x0D)를 넣었습니다.");
    }
    SettleVersion();
    version_settled_ = true;
    MendOtherBytes(term);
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
    plan_.stated_header_len = stated_hl;
    plan_.record_len = record_len_;
    plan_.fields = fields_;
    for (size_t i = 0; i < slots_.size(); ++i)
      plan_.fields[i].name =
          std::string(NameOf(mended_.data() + slots_[i].offset));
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
      // A terminator byte ends the array where the descriptors before it fill
      // the record, or where no descriptor follows; otherwise it is a damaged
      // first name byte (the records then decide, see SettleHeaderLength).
      if (buf_[pos] == kTerminator &&
          (filled == stated_rl || pos + kSlotSize > limit ||
           !LooksLikeDescriptorBehindTerminator(buf_.data() + pos))) {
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
      // A field the ledger names fills its own width, whatever its slot says.
      filled += s.known >= 0 ? kLedgerFields[s.known].width : s.width;
      slots_.push_back(std::move(s));
      pos += kSlotSize;
    }
    // The array ended where a terminator byte already stands: nothing to put
    // back there.
    if (pos < limit && buf_[pos] == kTerminator) terminated_ = true;
    if (slots_.empty()) {
      Broken("필드 설명 (하나도 읽을 수 없음)", "no field descriptors");
      return false;
    }
    return true;
  }

  // Step 3.
  bool MatchAndRestoreSlots(uint16_t stated_rl) {
    const int unclear = MatchByPlace();
    if (unclear >= 0) {
      Broken("필드 설명 " + std::to_string(unclear + 1) + "번",
             "descriptor " + std::to_string(unclear + 1) +
                 " has the place and width of a ledger field, another name "
                 "and another type");
      return false;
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
    // Widths: the ledger's own, where a slot of its fields says otherwise or
    // the widths do not add up to the record length; with a field it does not
    // know, only when that makes them add up. The records then confirm the
    // result or the plan is refused (step 6).
    const bool differ = std::any_of(slots_.begin(), slots_.end(), [](auto& s) {
      return s.known >= 0 && s.width != kLedgerFields[s.known].width;
    });
    if (differ || !RecordLengthFits(slots_, stated_rl)) {
      std::vector<Slot> restored = slots_;
      for (Slot& s : restored) {
        if (s.known < 0) continue;
        s.width = kLedgerFields[s.known].width;
        if (s.type == 'C') s.high_width = 0;
      }
      if (AllKnown(restored) || RecordLengthFits(restored, stated_rl))
        RestoreWidths(restored);
    }
    return true;
  }

  static bool AllKnown(const std::vector<Slot>& slots) {
    return std::all_of(slots.begin(), slots.end(),
                       [](const Slot& s) { return s.known >= 0; });
  }

  // By place: where the matched slots keep the ledger's order and exactly one
  // of its fields is missing between two of them, the one unmatched slot
  // between them that could be that field is it.
  // The gaps between matched slots: each holds unmatched slots and lacks the
  // ledger's fields between its two neighbours.
  // Returns a slot that has a missing field's place and width but another
  // name and type: a field the ledger does not have, or that field with two
  // parts damaged, which nothing tells apart. -1 when there is none.
  int MatchByPlace() {
    int last = -1;
    for (const Slot& s : slots_) {
      if (s.known < 0) continue;
      if (s.known <= last) return -1;  // out of order: no place to go by
      last = s.known;
    }
    int before = -1;  // the field of the slot before the gap
    size_t begin = 0;
    for (size_t i = 0; i <= slots_.size(); ++i) {
      if (i < slots_.size() && slots_[i].known < 0) continue;
      const int after =
          i < slots_.size() ? slots_[i].known : int(kLedgerFieldCount);
      const int unclear = MatchGap(begin, i, size_t(before + 1), size_t(after));
      if (unclear >= 0) return unclear;
      before = after;
      begin = i + 1;
    }
    return -1;
  }

  // Slots [begin, end) and missing fields [k_begin, k_end): as many slots as
  // fields are those fields in their order, when each fits its own (a slot
  // with its field's width but another name and type is returned as unclear);
  // one missing field among more slots is the one slot of the gap that fits.
  int MatchGap(size_t begin, size_t end, size_t k_begin, size_t k_end) {
    if (begin >= end || k_begin >= k_end) return -1;
    if (end - begin == k_end - k_begin) {
      for (size_t j = 0; begin + j < end; ++j) {
        if (slots_[begin + j].width != kLedgerFields[k_begin + j].width)
          return -1;
        if (!ByPlace(begin + j, k_begin + j)) return int(begin + j);
      }
      for (size_t j = 0; begin + j < end; ++j)
        slots_[begin + j].known = int(k_begin + j);
      return -1;
    }
    if (k_end - k_begin != 1) return -1;
    int candidate = -1;
    for (size_t i = begin; i < end; ++i) {
      if (!ByPlace(i, k_begin)) continue;
      candidate = candidate < 0 ? int(i) : -2;
    }
    if (candidate >= 0) slots_[candidate].known = int(k_begin);
    return -1;
  }

  // Only a slot whose width is the field's width, and whose name bytes are no
  // name at all or whose type is the field's type too: the ledger's list
  // leaves no other field of that type and width at that place, whatever the
  // damaged name now reads.
  bool ByPlace(size_t i, size_t field) const {
    const Slot& s = slots_[i];
    const KnownField& k = kLedgerFields[field];
    if (s.width != k.width) return false;
    return s.name.empty() || s.type == k.type;
  }

  // A width the ledger's field list contradicts for a field it names is never
  // taken: such a slot, left unmended, means the header is too broken.
  // The widths as the engine will read them with the settled record length.
  bool WidthsAreTheLedgers() {
    const std::vector<FieldEntry> fields = FieldsOf(slots_, record_len_);
    for (size_t i = 0; i < slots_.size(); ++i) {
      const Slot& s = slots_[i];
      if (s.known < 0 || fields[i].width == kLedgerFields[s.known].width)
        continue;
      const KnownField& k = kLedgerFields[s.known];
      Broken("필드 설명 " + std::to_string(i + 1) + "번",
             "field " + s.name + " is " + std::to_string(s.width) +
                 " bytes wide, the ledger's is " + std::to_string(k.width));
      return false;
    }
    return true;
  }

  void RestoreWidths(const std::vector<Slot>& restored) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      Slot& s = slots_[i];
      const Slot& r = restored[i];
      if (s.width == r.width && s.high_width == r.high_width) continue;
      uint8_t* d = mended_.data() + s.offset;
      NoteMend("필드 " + s.name + "의 길이",
               std::to_string(
                   engine::DbfFieldWidth(s.type, s.width, s.high_width, true)),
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
    if (!AllKnown(slots_)) return SettleWithUnknownField(stated_rl);
    const uint64_t sum = RecordLengthOf(slots_, false);
    if (sum > 0xFFFF) {
      Broken("레코드 길이", "record length " + std::to_string(stated_rl) +
                                " does not fit the field widths");
      return false;
    }
    record_len_ = uint32_t(sum);
    record_len_mended_ = true;
    MendLE16(kDbfRecordLenOffset, "레코드 길이", stated_rl, uint16_t(sum));
    return true;
  }

  // With a field the ledger's list does not know, the widths and the record
  // length disagree when either was damaged: the stated length with the one
  // unknown width made to fit it, or the widths' sum. The records decide: the
  // one layout they confirm at a start right after the terminator is taken.
  bool SettleWithUnknownField(uint16_t stated_rl) {
    std::vector<std::vector<Slot>> layouts = {slots_};
    const auto unknown =
        std::find_if(slots_.begin(), slots_.end(),
                     [](const Slot& s) { return s.known < 0; });
    const uint64_t sum = RecordLengthOf(slots_, false);
    const uint64_t others =
        sum - engine::DbfFieldWidth(unknown->type, unknown->width,
                                    unknown->high_width, false);
    if (std::count_if(slots_.begin(), slots_.end(),
                      [](const Slot& s) { return s.known < 0; }) == 1 &&
        stated_rl > others) {
      const uint64_t width = stated_rl - others;
      Slot& s = layouts.emplace_back(slots_)[unknown - slots_.begin()];
      s.width = uint8_t(width & 0xFF);
      s.high_width = uint8_t(width >> 8);
      if (width > 0xFF && s.type != 'C') layouts.pop_back();
    }
    int confirmed = -1;
    for (size_t i = 0; i < layouts.size(); ++i) {
      const uint64_t rl = i == 0 ? sum : stated_rl;
      if (rl > 0xFFFF || !LayoutConfirmed(layouts[i], uint32_t(rl))) continue;
      confirmed = confirmed < 0 ? int(i) : -2;
    }
    if (confirmed < 0) {
      Broken("레코드 길이", "record length " + std::to_string(stated_rl) +
                                " does not fit the field widths");
      return false;
    }
    if (confirmed == 1) {
      RestoreWidths(layouts[1]);
      record_len_ = stated_rl;
      return true;
    }
    record_len_ = uint32_t(sum);
    record_len_mended_ = true;
    MendLE16(kDbfRecordLenOffset, "레코드 길이", stated_rl, uint16_t(sum));
    return true;
  }

  // Whether the records confirm `slots` at record length `rl`, starting
  // right after their terminator or one byte later.
  bool LayoutConfirmed(const std::vector<Slot>& slots, uint32_t rl) {
    const uint32_t saved_rl = record_len_;
    std::vector<FieldEntry> saved_fields = std::move(fields_);
    record_len_ = rl;
    fields_ = FieldsOf(slots, rl);
    const uint64_t start = kHeaderSize + kSlotSize * slots.size() + 1;
    const bool confirmed =
        Confirmed(Leading(start)) || Confirmed(Leading(start + 1));
    record_len_ = saved_rl;
    fields_ = std::move(saved_fields);
    return confirmed;
  }

  // The encrypted flags count while the version byte allows them (an unknown
  // version is settled only after the header length).
  EvidenceRules Rules() const {
    EvidenceRules rules;
    rules.convention = options_.convention;
    rules.current_year = options_.current_year;
    const uint8_t v = buf_[0];
    rules.encrypted_flags = version_settled_ ? plan_.encrypted
                                             : !engine::IsKnownDbfVersion(v) ||
                                                   crypt::IsEncryptedVersion(v);
    rules.encrypted_fields_unread = !options_.key;
    return rules;
  }

  // The first records of a start, fill passed over: a byte lost or doubled
  // further on moves the later records, not where the first ones start.
  LayoutScore Leading(uint64_t header_len) {
    FileRecordSource source(file_, size_, options_.key);
    return ScoreLeadingRecords(source, {header_len, record_len_, fields_},
                               Rules(), kLeadingEvidence);
  }

  // Step 6. Every start the damage allows is tested: right after the
  // terminator, one byte later, and the stated length. The first start the
  // records confirm wins (a longer header would hide the records before it),
  // unless another start, not whole records away, is confirmed as well.
  bool SettleHeaderLength(uint16_t stated_hl, size_t term) {
    const uint64_t min_hl = term + 1;
    std::vector<uint64_t> starts = {min_hl, min_hl + 1};
    if (stated_hl > min_hl + 1 && stated_hl <= size_)
      starts.push_back(stated_hl);
    std::vector<std::pair<uint64_t, LayoutScore>> scored, confirmed;
    bool any_record = false;
    for (uint64_t start : starts) {
      const LayoutScore score = Leading(start);
      any_record = any_record || score.seen > 0;
      scored.push_back({start, score});
      if (Confirmed(score)) confirmed.push_back({start, score});
    }
    // The header as the application writes it ends 0x0D 0x00 and states
    // the length after both: the 0x00 is no record's flag, so the records
    // cannot start on it.
    const bool padded =
        stated_hl == min_hl + 1 && min_hl < buf_.size() && buf_[min_hl] == 0x00;
    uint64_t chosen = 0;
    if (StatedLengthStands(scored, stated_hl, padded, &chosen)) {
      // The header's own length, or whole records before it.
    } else if (!confirmed.empty()) {
      if (!ChooseStart(confirmed, &chosen))
        return HeaderLengthBroken(stated_hl, "two starts fit the records");
    } else if (!any_record && stated_hl >= min_hl && stated_hl <= size_) {
      chosen = stated_hl;  // no whole record anywhere: nothing to contradict it
    } else if (!any_record && min_hl + 1 <= size_) {
      chosen =
          min_hl < buf_.size() && buf_[min_hl] == 0x00 ? min_hl + 1 : min_hl;
    } else if (!record_len_mended_ && stated_hl >= min_hl &&
               stated_hl <= min_hl + 1) {
      // The header agrees with itself: either a shift among the first
      // records moved the later ones (the layout of the whole file undoes
      // it), or the records are gone.
      if (!ShiftedRecordsConfirmed(stated_hl)) {
        Broken("레코드 부분 (대부분 레코드로 읽을 수 없음)",
               "no record fits the header's layout from its start");
        return false;
      }
      chosen = stated_hl;
    } else {
      return HeaderLengthBroken(stated_hl, "no start fits the records");
    }
    if (chosen > 0xFFFF)
      return HeaderLengthBroken(stated_hl, "the records start past 64 KB");
    header_len_ = uint32_t(chosen);
    if (chosen != stated_hl)
      MendLE16(kDbfHeaderLenOffset, "헤더 길이", stated_hl, uint16_t(chosen));
    return true;
  }

  // Whether the records from the second on are confirmed at some start
  // within a record length of where the header puts it: bytes lost or
  // doubled in the first record moved them.
  bool ShiftedRecordsConfirmed(uint64_t stated) {
    const uint64_t second = stated + record_len_;
    for (uint64_t start = second - record_len_ + 1;
         start < second + record_len_ && start + record_len_ <= size_;
         ++start) {
      if (start != second && Confirmed(Leading(start))) return true;
    }
    return false;
  }

  // The header's own length stands while its first records fit there at
  // least as long as at any start that reads other records, and the records
  // confirm it or another start from some record on: a byte lost or
  // doubled among the first records moves the later ones, not where the
  // records start. `*chosen` is then the first start, whole records before
  // it or at it, where the first record fits (a longer header would hide the
  // records before it). A `padded` header (the byte before the stated
  // length is the 0x00 the application writes after the terminator) keeps
  // its length even where its first record is the damaged one.
  bool StatedLengthStands(
      const std::vector<std::pair<uint64_t, LayoutScore>>& scored,
      uint64_t stated, bool padded, uint64_t* chosen) const {
    const LayoutScore* own = nullptr;
    for (const auto& [start, score] : scored)
      if (start == stated) own = &score;
    if (!own || (!padded && (own->lead == 0 || own->points == 0))) return false;
    // Either the records confirm the length, or they fit at another start
    // from some record on: a shift, not a wrong length.
    bool shifted = Confirmed(*own);
    for (const auto& [start, score] : scored) {
      const uint64_t apart = std::max(start, stated) - std::min(start, stated);
      shifted = shifted || (apart % record_len_ != 0 && Confirmed(score));
    }
    if (!shifted) return false;
    *chosen = stated;
    for (const auto& [start, score] : scored) {
      const uint64_t apart = std::max(start, stated) - std::min(start, stated);
      if (apart % record_len_ != 0) {
        if (!padded && score.lead > own->lead) return false;
      } else if (score.lead > 0 && start < *chosen) {
        *chosen = start;
      }
    }
    return true;
  }

  // The start with the most evidence, moved back to the first confirmed start
  // whole records before it (a longer header would hide those records). Every
  // other confirmed start must be clearly worse; false when one is not.
  // REQUIRES: confirmed is not empty and ordered by start.
  bool ChooseStart(
      const std::vector<std::pair<uint64_t, LayoutScore>>& confirmed,
      uint64_t* chosen) const {
    // The start under which the first records fit the longest wins: a byte
    // lost or doubled among them moves the later ones, not the first.
    size_t best = 0;
    for (size_t i = 1; i < confirmed.size(); ++i) {
      const LayoutScore& a = confirmed[i].second;
      const LayoutScore& b = confirmed[best].second;
      if (a.lead > b.lead || (a.lead == b.lead && a.points > b.points))
        best = i;
    }
    const auto same_records = [&](uint64_t a, uint64_t b) {
      return (std::max(a, b) - std::min(a, b)) % record_len_ == 0;
    };
    *chosen = confirmed[best].first;
    for (const auto& [start, score] : confirmed) {
      if (same_records(start, confirmed[best].first)) {
        *chosen = std::min(*chosen, start);
      } else if (score.lead >= confirmed[best].second.lead &&
                 !ClearlyBetter(confirmed[best].second, score)) {
        return false;
      }
    }
    return true;
  }

  bool HeaderLengthBroken(uint16_t stated_hl, const std::string& why) {
    // With a record length worked out from the widths, the records deny that
    // length rather than the header's.
    Broken(record_len_mended_ ? "레코드 길이" : "헤더 길이",
           "header length " + std::to_string(stated_hl) + ", record length " +
               std::to_string(record_len_) + ": " + why);
    return false;
  }

  // The flags of the first records: how many are plain (' ', '*') and how
  // many encrypted ('E', 'D').
  std::pair<uint64_t, uint64_t> FlagKinds() {
    uint64_t plain = 0, encrypted = 0;
    for (uint64_t r = 0; r < kEncryptionEvidenceRecords; ++r) {
      const uint64_t at = header_len_ + r * record_len_;
      if (at + record_len_ > size_) break;
      uint8_t flag = 0;
      size_t got = 0;
      if (!file_.ReadAt(at, &flag, 1, &got).ok() || got != 1) break;
      plain += flag == ' ' || flag == '*';
      encrypted += crypt::IsEncryptedFlag(flag);
    }
    return {plain, encrypted};
  }

  // Step 7. A version the engine knows stays unless every record flag seen
  // contradicts it: a plain version over encrypted flags only, or an
  // encrypted one over plain flags only (decrypting plain records would
  // scramble them).
  void SettleVersion() {
    const uint8_t v = buf_[0];
    const auto [plain, encrypted] = FlagKinds();
    bool marked = encrypted > 0;
    if (engine::IsKnownDbfVersion(v)) {
      const bool stated = crypt::IsEncryptedVersion(v);
      plan_.encrypted = stated;
      if (stated && !(plain > 0 && encrypted == 0)) return;
      if (!stated && !(encrypted > 0 && plain == 0)) return;
      marked = !stated;
    }
    plan_.encrypted = marked;
    const uint8_t fixed = marked ? 0x06 : 0x03;
    mended_[0] = fixed;
    NoteMend("버전 바이트", ByteText(v), ByteText(fixed));
  }

  // Step 7b. The bytes our engine passes over and others read
  // (header_bytes.h), once every descriptor is settled.
  void MendOtherBytes(size_t term) {
    const bool wide = RecordLengthOf(slots_, true) == record_len_;
    std::vector<SettledDescriptor> settled;
    uint32_t at = 1;
    for (size_t i = 0; i < slots_.size(); ++i) {
      settled.push_back({slots_[i].offset, slots_[i].known, at, wide});
      at += fields_[i].width;
    }
    const size_t n = std::min<size_t>(header_len_, mended_.size());
    MendHeaderBytes(mended_.data(), n, term, settled, plan_.encrypted,
                    &plan_.mends);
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
  // tested fields pass their tests. An encrypted record is decrypted in `rec`
  // itself.
  struct Look {
    bool flag_ok;
    bool fields_ok;
  };
  Look LookAt(std::string& rec) {
    const uint8_t flag = uint8_t(rec[0]);
    const bool encrypted_flag = crypt::IsEncryptedFlag(flag);
    Look look{flag == ' ' || flag == '*' || (plan_.encrypted && encrypted_flag),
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
    for (const FieldEntry& f : fields_) {
      if (pos + f.width > rec.size()) break;
      const Verdict v =
          CheckField(f.type, std::string_view(rec).substr(pos, f.width),
                     options_.convention, options_.current_year);
      if (v != Verdict::kNotTested) {
        ++tested;
        passed += v == Verdict::kPasses ? 1 : 0;
      }
      pos += f.width;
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
    // Records past the count join it while they are this ledger's records:
    // every field passes at its offset, with a real date or number among them
    // (blanks and another table's rows pass only as text would).
    FileRecordSource source(file_, size_, options_.key);
    const EvidenceRules rules = Rules();
    rec.assign(record_len_, '\0');
    while (stated <= whole && count < whole) {
      if (!source.Read(header_len_ + count * uint64_t(record_len_), &rec))
        return Status::IOError(file_.path() + ": the file shrank");
      if (FitOfRecord(rec, fields_, rules) != RecordFit::kConfirms) break;
      ++count;
    }
    // A trailing run of records that look like nothing a writer made leaves
    // it. The count is a first reading: the layout of the whole file
    // (record_layout.h) settles it, so only the last few records are read.
    for (uint64_t looked = 0; count > 0 && looked < kTrimmedRecords; ++looked) {
      Status s = ReadRecord(count, &rec);
      if (!s.ok()) return s;
      const Look look = LookAt(rec);
      if (look.flag_ok || look.fields_ok) break;
      --count;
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
  std::vector<FieldEntry> fields_;  // as the engine reads the mended slots
  bool terminated_ = false;
  bool record_len_mended_ = false;
  bool version_settled_ = false;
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

void SetRecordCount(HeaderPlan* plan, uint32_t count) {
  if (plan->mended.size() < kDbfCountOffset + 4) return;
  const uint32_t stated =
      DecodeLE32(reinterpret_cast<const uint8_t*>(plan->original.data()) +
                 kDbfCountOffset);
  EncodeLE32(reinterpret_cast<uint8_t*>(plan->mended.data()) + kDbfCountOffset,
             count);
  plan->record_count = count;
  if (plan->rebuilt) {
    plan->mends = {RebuiltHeaderLine(count)};
    return;
  }
  const std::string prefix = "레코드 수: ";
  plan->mends.erase(std::remove_if(plan->mends.begin(), plan->mends.end(),
                                   [&](const std::string& line) {
                                     return line.rfind(prefix, 0) == 0;
                                   }),
                    plan->mends.end());
  if (count != stated)
    plan->mends.push_back(prefix + std::to_string(stated) + " → " +
                          std::to_string(count));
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
