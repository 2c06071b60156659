#include "repair/header_bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/coding.h"
#include "engine/dbf/dbf_header.h"
#include "repair/ledger_fields.h"

namespace pamiro::repair {
namespace {

constexpr size_t kNameBytes = 11;
constexpr size_t kDisplacementOffset = 12;
constexpr size_t kFlagsOffset = 18;
constexpr size_t kReservedFrom = 19;
constexpr size_t kSlot = engine::kDbfDescriptorSize;
constexpr uint8_t kIndexFlag = 0x01;
constexpr uint8_t kKoreanCodePage = 0x79;

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char two[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    if (i > 0) out += ' ';
    out += two;
  }
  return out;
}

std::string Range(size_t first, size_t last) {
  return first == last ? std::to_string(first)
                       : std::to_string(first) + "~" + std::to_string(last);
}

class ByteMender {
 public:
  ByteMender(uint8_t* header, std::vector<std::string>* mends)
      : h_(header), mends_(mends) {}

  // Bytes [at, at + n) set to `want`, noted as "<what>: <from> → <to>".
  void Set(size_t at, const uint8_t* want, size_t n, const std::string& what) {
    if (std::memcmp(h_ + at, want, n) == 0) return;
    mends_->push_back(what + ": " + Hex(h_ + at, n) + " → " + Hex(want, n));
    std::memcpy(h_ + at, want, n);
  }

  void SetByte(size_t at, uint8_t want, const std::string& what) {
    Set(at, &want, 1, what);
  }

  // Each run of non-zero bytes in [first, last] zeroed, one line a run, its
  // bytes numbered from `base` (the start of their descriptor).
  void Zero(size_t first, size_t last, const std::string& what,
            size_t base = 0) {
    for (size_t i = first; i <= last; ++i) {
      if (h_[i] == 0) continue;
      size_t end = i;
      while (end < last && h_[end + 1] != 0) ++end;
      const std::vector<uint8_t> zeros(end - i + 1, 0);
      Set(i, zeros.data(), zeros.size(),
          what + " " + Range(i - base, end - base));
      i = end;
    }
  }

  uint8_t* at(size_t offset) { return h_ + offset; }

 private:
  uint8_t* h_;
  std::vector<std::string>* mends_;
};

bool IsMemoVersion(uint8_t v) {
  return v == 0x83 || v == 0xF5 || v == 0x86 || v == 0xE6 || v == 0xF6;
}

void MendFixedPart(ByteMender& m,
                   const std::vector<SettledDescriptor>& descriptors,
                   bool encrypted) {
  const bool memo_field =
      std::any_of(descriptors.begin(), descriptors.end(), [&](auto& d) {
        return m.at(d.offset)[engine::kDbfFieldTypeOffset] == 'M';
      });
  if (IsMemoVersion(*m.at(0)) && !memo_field)
    m.SetByte(0, encrypted ? 0x06 : 0x03,
              "버전 바이트 (메모 필드가 없는 장부)");
  m.Zero(12, 27, "헤더의 예비 바이트");
  m.SetByte(engine::kDbfTableFlagsOffset,
            *m.at(engine::kDbfTableFlagsOffset) & kIndexFlag,
            "테이블 플래그 (바이트 28)");
  const uint8_t mark = *m.at(29);
  if (mark != kKoreanCodePage)
    m.SetByte(29, 0x00, "코드 페이지 표시 (바이트 29)");
  m.Zero(30, 31, "헤더의 예비 바이트");
}

// The writer's convention for bytes 12-15: the field's offset in the record
// when most descriptors hold theirs, zero otherwise.
bool OffsetsWritten(ByteMender& m,
                    const std::vector<SettledDescriptor>& descriptors) {
  size_t with_offset = 0, zero = 0;
  for (const SettledDescriptor& d : descriptors) {
    const uint32_t held = DecodeLE32(m.at(d.offset + kDisplacementOffset));
    with_offset += held == d.field_at && held != 0;
    zero += held == 0;
  }
  return with_offset > zero;
}

// The name bytes of a ledger field, exactly as the list has them. Those of a
// field the list does not know stay: bytes after the zero that ends a name
// are what some writers leave there, and nothing tells a damaged letter from
// a name it never had.
void MendName(ByteMender& m, const SettledDescriptor& d,
              const std::string& label) {
  if (d.known < 0) return;
  uint8_t want[kNameBytes] = {};
  const char* k = kLedgerFields[d.known].name;
  std::memcpy(want, k, std::strlen(k));
  m.Set(d.offset, want, kNameBytes, label + "의 이름 바이트");
}

// Byte 17: the high byte of a character field's width only where the widths
// are read wide; the decimals of a ledger field as its list has them; no
// decimals for a date, logical or memo field. The decimals of a numeric field
// the list does not know stay as they are.
void MendByte17(ByteMender& m, const SettledDescriptor& d,
                const std::string& label) {
  const uint8_t type = *m.at(d.offset + engine::kDbfFieldTypeOffset);
  const size_t at = d.offset + engine::kDbfFieldDecimalsOffset;
  if (type == 'C') {
    if (!d.wide || d.known >= 0)
      m.SetByte(at, 0, label + "의 길이 상위 바이트");
  } else if (d.known >= 0) {
    m.SetByte(at, kLedgerFields[d.known].decimals, label + "의 소수 자리수");
  } else if (type != 'N' && type != 'F') {
    m.SetByte(at, 0, label + "의 소수 자리수");
  }
}

void MendDescriptor(ByteMender& m, const SettledDescriptor& d,
                    bool offsets_written) {
  const uint8_t* name = m.at(d.offset);
  size_t len = 0;
  while (len < kNameBytes && name[len] != 0) ++len;
  const std::string label =
      "필드 " + (d.known >= 0
                     ? std::string(kLedgerFields[d.known].name)
                     : std::string(reinterpret_cast<const char*>(name), len));
  MendName(m, d, label);
  uint8_t displacement[4];
  EncodeLE32(displacement, offsets_written ? d.field_at : 0);
  m.Set(d.offset + kDisplacementOffset, displacement, 4,
        label + "의 레코드 안 위치 (바이트 12~15)");
  MendByte17(m, d, label);
  m.SetByte(d.offset + kFlagsOffset, 0, label + "의 필드 플래그 (바이트 18)");
  if (d.known >= 0)
    m.Zero(d.offset + kReservedFrom, d.offset + kSlot - 1,
           label + "의 예비 바이트", d.offset);
}

}  // namespace

void MendHeaderBytes(uint8_t* header, size_t header_len, size_t terminator,
                     const std::vector<SettledDescriptor>& descriptors,
                     bool encrypted, std::vector<std::string>* mends) {
  ByteMender m(header, mends);
  MendFixedPart(m, descriptors, encrypted);
  const bool offsets_written = OffsetsWritten(m, descriptors);
  for (const SettledDescriptor& d : descriptors)
    MendDescriptor(m, d, offsets_written);
  // The one byte after the terminator in the application's layout; a longer
  // header's bytes past the terminator may hold what another writer put there.
  if (terminator + 2 == header_len)
    m.SetByte(terminator + 1, 0, "필드 설명 끝 표시 뒤 바이트");
}

}  // namespace pamiro::repair
