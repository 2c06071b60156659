#include "repair/field_checks.h"

#include "repair/date_rule.h"

namespace pamiro::repair {
namespace {

// The loops below accumulate without branching so that the compiler can test
// 16 bytes at a time (this file is built with vectorisation on): the scan of a
// large ledger spends most of its time here.
bool AllNumeric(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  uint8_t bad = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = p[i];
    // Numeric: ' ', or '-' (0x2D) to '9' (0x39) except '/' (0x2F).
    bad |= uint8_t(b != 0x20) &
           (uint8_t(uint8_t(b - 0x2D) > 0x0C) | uint8_t(b == 0x2F));
  }
  return bad == 0;
}

bool AllReadable(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  uint8_t bad = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = p[i];
    // Readable: 0x20 + (0..0x62) or 0xA1 + (0..0x5D).
    bad |=
        uint8_t(uint8_t(b - 0x20) > 0x62) & uint8_t(uint8_t(b - 0xA1) > 0x5D);
  }
  return bad == 0;
}

// A lead byte 0x81-0xFE followed by a trail byte 0x41-0x5A, 0x61-0x7A or
// 0x81-0xFE: one character of code page 949, including the extension syllables
// whose bytes lie outside the readable set.
bool IsCp949Lead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
bool IsCp949Trail(uint8_t b) {
  return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) ||
         (b >= 0x81 && b <= 0xFE);
}

// Readable bytes, where a well-formed two-byte character passes as a whole.
// The common case (every byte readable on its own) takes the fast loop; only a
// field that fails it is walked character by character.
bool CharacterFieldPasses(std::string_view bytes) {
  if (AllReadable(bytes)) return true;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    if (IsCp949Lead(p[i]) && i + 1 < n && IsCp949Trail(p[i + 1])) {
      i += 2;
    } else if (IsReadableByte(p[i])) {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool MaskedBytesPass(const uint8_t* p, const uint8_t* c_mask,
                     const uint8_t* n_mask, size_t n) {
  uint8_t bad = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    const uint8_t not_readable =
        uint8_t(uint8_t(b - 0x20) > 0x62) & uint8_t(uint8_t(b - 0xA1) > 0x5D);
    const uint8_t not_numeric =
        uint8_t(b != 0x20) &
        (uint8_t(uint8_t(b - 0x2D) > 0x0C) | uint8_t(b == 0x2F));
    bad |= (uint8_t(0 - not_readable) & c_mask[i]) |
           (uint8_t(0 - not_numeric) & n_mask[i]);
  }
  return bad == 0;
}

bool IsReadableByte(uint8_t b) {
  return (b >= 0x20 && b <= 0x82) || (b >= 0xA1 && b <= 0xFE);
}

Verdict CheckField(uint8_t type, std::string_view bytes,
                   const DateConvention& convention, int current_year) {
  switch (type) {
    case 'N':
      return AllNumeric(bytes) ? Verdict::kPasses : Verdict::kFails;
    case 'C':
      return CharacterFieldPasses(bytes) ? Verdict::kPasses : Verdict::kFails;
    case 'D':
      return DateFieldPasses(bytes, convention, current_year) ? Verdict::kPasses
                                                              : Verdict::kFails;
    default:
      return Verdict::kNotTested;
  }
}

bool HasDigit(std::string_view bytes) {
  for (char c : bytes) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

std::string ReplacementFor(uint8_t type, size_t width) {
  std::string out(width, ' ');
  if (type == 'N') {
    // "-1" in the last two bytes; a one-byte field keeps only its "1".
    if (width >= 1) out[width - 1] = '1';
    if (width >= 2) out[width - 2] = '-';
  } else if (type == 'C') {
    for (size_t i = 0; i < width && i < 3; ++i) out[i] = '?';
  }
  return out;
}

}  // namespace pamiro::repair
