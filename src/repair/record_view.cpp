// The record view's tests are those of the scan (field_checks.h), so a record
// the layout takes as fitting is one the scan finds sound in its dates and
// numbers.
#include "repair/record_view.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "repair/field_checks.h"

namespace pamiro::repair {
namespace {

// The years a date of the application's is worth the most in: a weight for
// choosing between readings, never a reason to refuse a record.
constexpr int kFirstEntryYear = 1900;
constexpr int kLastEntryYear = 2099;

std::string_view Bytes(const uint8_t* rec, uint32_t at, uint32_t n) {
  return std::string_view(reinterpret_cast<const char*>(rec) + at, n);
}

bool AllBlank(std::string_view v) {
  return v.find_first_not_of(' ') == std::string_view::npos;
}

// A number as a writer right-aligns it: blanks, then no blank, ending in a
// digit; or all blanks.
bool RightAligned(std::string_view v) {
  if (AllBlank(v)) return true;
  const size_t first = v.find_first_not_of(' ');
  return v.find(' ', first) == std::string_view::npos && v.back() >= '0' &&
         v.back() <= '9';
}

// A text as a writer left-aligns it: no blank first, blank padding last (or
// the field full); or all blanks.
bool LeftAligned(std::string_view v) {
  if (v.empty() || AllBlank(v)) return true;
  return v.front() != ' ';
}

// Eight digits, as the application writes a date. Other bytes may still read
// as a date (blanks before digits do), but bytes a few off a record's start
// read so far more often than a writer writes them.
bool EightDigits(std::string_view v) {
  return v.size() == 8 &&
         v.find_first_not_of("0123456789") == std::string_view::npos;
}

// A date as the application writes it, of the years its dates are worth the
// most in, or eight blanks for none. The last digit of an amount before a date
// that lost its first digit can make eight digits too, of the year 1003.
bool WrittenAsDate(std::string_view v) {
  if (AllBlank(v)) return true;
  if (!EightDigits(v)) return false;
  int year = 0;
  for (size_t i = 0; i < 4; ++i) year = year * 10 + (v[i] - '0');
  return year >= kFirstEntryYear && year <= kLastEntryYear;
}

// A text of whole code page 949 characters: no lead byte without its trail
// byte. Bytes read a byte off their place split a Korean character.
bool WholeCharacters(std::string_view v) {
  for (size_t i = 0; i < v.size(); ++i) {
    const uint8_t b = uint8_t(v[i]);
    if (b < 0x81 || b == 0xFF) continue;
    if (i + 1 >= v.size()) return false;
    const uint8_t t = uint8_t(v[i + 1]);
    const bool trail = (t >= 0x41 && t <= 0x5A) || (t >= 0x61 && t <= 0x7A) ||
                       (t >= 0x81 && t <= 0xFE);
    if (!trail) return false;
    ++i;
  }
  return true;
}

}  // namespace

RecordView::RecordView(std::vector<FieldEntry> fields, uint32_t record_len,
                       Rules rules)
    : fields_(std::move(fields)),
      record_len_(record_len),
      rules_(std::move(rules)),
      plain_(record_len, '\0') {
  uint32_t pos = 1;
  for (const FieldEntry& f : fields_) {
    offsets_.push_back(pos);
    if (f.type == 'D' && f.width == 8 && !first_date_ && pos + 8 <= record_len)
      first_date_ = pos;
    pos += f.width;
  }
}

RecordView::~RecordView() {
  if (rules_.key) crypt::WipeKey(&*rules_.key);
}

bool RecordView::FlagFits(uint8_t flag) const {
  if (rules_.encrypted) return crypt::IsEncryptedFlag(flag);
  return flag == ' ' || flag == '*';
}

const uint8_t* RecordView::PlainOf(const uint8_t* rec) const {
  if (!rules_.encrypted) return rec;
  if (!rules_.key) return nullptr;
  std::memcpy(plain_.data(), rec, record_len_);
  auto* p = reinterpret_cast<uint8_t*>(plain_.data());
  crypt::DecryptBytes(*rules_.key, p + 1, record_len_ - 1);
  return p;
}

RecordFit RecordView::FitOf(const uint8_t* rec) const {
  if (!FlagFits(rec[0])) return RecordFit::kFails;
  const uint8_t* plain = PlainOf(rec);
  if (!plain) return RecordFit::kConfirms;  // the flag is all there is
  bool real = false, dated = false, has_date = false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldEntry& f = fields_[i];
    has_date = has_date || f.type == 'D';
    if (f.type != 'D' && f.type != 'N') continue;
    if (offsets_[i] + f.width > record_len_) break;
    const std::string_view v = Bytes(plain, offsets_[i], f.width);
    if (CheckField(f.type, v, rules_.convention, rules_.current_year) ==
        Verdict::kFails)
      return RecordFit::kFails;
    real = real || (f.type == 'D' ? !AllBlank(v) : HasDigit(v));
    dated = dated || (f.type == 'D' && !AllBlank(v));
  }
  if (dated || (!has_date && real)) return RecordFit::kConfirms;
  // Without a date, only a record laid out as a writer lays one out fits:
  // another file's bytes pass the tests of blanks and digits too. So laid
  // out, an amount confirms the record as a date would.
  if (!ReadsWell(plain)) return RecordFit::kFails;
  return real ? RecordFit::kConfirms : RecordFit::kFits;
}

bool RecordView::ReadsWell(const uint8_t* plain) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldEntry& f = fields_[i];
    if (offsets_[i] + f.width > record_len_) break;
    const std::string_view v = Bytes(plain, offsets_[i], f.width);
    if (f.type == 'N' && !RightAligned(v)) return false;
    if (f.type == 'C' && (!LeftAligned(v) || !WholeCharacters(v) ||
                          CheckField('C', v, rules_.convention,
                                     rules_.current_year) == Verdict::kFails))
      return false;
  }
  return true;
}

bool RecordView::Anchors(const uint8_t* rec) const {
  // The quick refusals first, on the bytes as the file holds them: most
  // offsets the search for a run's start tries are no record's start.
  if (!FlagFits(rec[0])) return false;
  if (!rules_.encrypted && first_date_) {
    const std::string_view date = Bytes(rec, *first_date_, 8);
    if (!EightDigits(date) && !AllBlank(date)) return false;
  }
  if (FitOf(rec) != RecordFit::kConfirms) return false;
  const uint8_t* plain = PlainOf(rec);
  if (!plain) return true;
  bool dated = false, has_date_field = false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldEntry& f = fields_[i];
    if (offsets_[i] + f.width > record_len_) break;
    const std::string_view v = Bytes(plain, offsets_[i], f.width);
    if (f.type == 'N' && !RightAligned(v)) return false;
    if (f.type == 'D') {
      has_date_field = true;
      if (AllBlank(v)) continue;
      if (!EightDigits(v)) return false;
      dated = true;
    }
  }
  return dated || !has_date_field;
}

int RecordView::Quality(const uint8_t* rec) const {
  int score = FlagFits(rec[0]) ? 1 : 0;
  const uint8_t* plain = PlainOf(rec);
  if (!plain) return score;
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldEntry& f = fields_[i];
    if (offsets_[i] + f.width > record_len_) break;
    const std::string_view v = Bytes(plain, offsets_[i], f.width);
    if (CheckField(f.type, v, rules_.convention, rules_.current_year) !=
        Verdict::kFails)
      ++score;
    const bool laid_out = f.type == 'N'   ? RightAligned(v)
                          : f.type == 'C' ? LeftAligned(v)
                          : f.type == 'D' ? WrittenAsDate(v)
                                          : true;
    if (laid_out) score += f.type == 'D' ? 2 : 1;
    if (f.type == 'C' && WholeCharacters(v)) ++score;
  }
  return score;
}

int RecordView::MaxQuality() const {
  int score = 1;
  if (rules_.encrypted && !rules_.key) return score;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (offsets_[i] + fields_[i].width > record_len_) break;
    score += fields_[i].type == 'N' ? 2 : 3;
  }
  return score;
}

bool RecordView::ShowsEntry(const uint8_t* rec, size_t n) const {
  const bool flag = rec[0] == ' ' || rec[0] == '*';
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldEntry& f = fields_[i];
    if (offsets_[i] + f.width > n) break;
    const std::string_view v = Bytes(rec, offsets_[i], f.width);
    const bool passes = CheckField(f.type, v, rules_.convention,
                                   rules_.current_year) == Verdict::kPasses;
    // A date as the application writes it: eight digits. Bytes of another
    // file that end a cut date can still read as one.
    if (f.type == 'D' && passes && f.width == 8 &&
        v.find_first_not_of("0123456789") == std::string_view::npos)
      return true;
  }
  // Without a date: a record's flag, an amount, and the rest laid out as a
  // writer lays it out.
  if (!flag || n < record_len_ || !ReadsWell(rec)) return false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldEntry& f = fields_[i];
    if (f.type == 'N' && offsets_[i] + f.width <= n &&
        HasDigit(Bytes(rec, offsets_[i], f.width)))
      return true;
  }
  return false;
}

bool RecordView::ShowsEntryInFile(const uint8_t* rec) const {
  if (!rules_.encrypted || !crypt::IsEncryptedFlag(rec[0]))
    return ShowsEntry(rec, record_len_);
  const uint8_t* plain = PlainOf(rec);
  if (!plain) return true;
  std::string copy(reinterpret_cast<const char*>(plain), record_len_);
  copy[0] = char(crypt::PlainFlag(rec[0]));
  return ShowsEntry(reinterpret_cast<const uint8_t*>(copy.data()), record_len_);
}

bool RecordView::IsBlank(const uint8_t* rec, size_t n) const {
  return n > 1 && AllBlank(Bytes(rec, 1, uint32_t(n - 1)));
}

}  // namespace pamiro::repair
