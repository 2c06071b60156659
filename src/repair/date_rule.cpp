// Reads a date text number by number, as the platform's date conversion does:
// blanks are skipped before numbers and separators, a number takes digits while
// its value is below 1000, and the whole text must be consumed.
#include "repair/date_rule.h"

#include <optional>

#include "common/ascii.h"
#include "common/calendar.h"

namespace pamiro::repair {
namespace {

constexpr std::string_view kEmptyDateText = "    .  .  ";

class DateScanner {
 public:
  explicit DateScanner(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  std::optional<int> Number() {
    SkipBlanks();
    int value = 0;
    size_t start = pos_;
    while (pos_ < text_.size() && value < 1000 && IsAsciiDigit(text_[pos_])) {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    return value;
  }
  bool Separator(char sep) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == sep) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::string DateTextOf(std::string_view field) {
  std::string text(field);
  if (text.find('.') != std::string::npos) return text;
  auto insert_before =
      [&text](size_t position) {  // 1-based, as a text editor counts
        text.insert(std::min(position - 1, text.size()), 1, '.');
      };
  insert_before(7);
  insert_before(5);
  return text;
}

bool IsValidDateText(std::string_view text, const DateConvention& convention,
                     int current_year) {
  DateScanner s(text);
  const char sep = convention.separator;
  auto n1 = s.Number();
  if (!n1 || !s.Separator(sep)) return false;
  auto n2 = s.Number();
  if (!n2) return false;
  int y, m, d;
  if (s.Separator(sep)) {
    auto n3 = s.Number();
    if (!n3) return false;
    switch (convention.order) {
      case DateConvention::Order::kYearMonthDay:
        y = *n1;
        m = *n2;
        d = *n3;
        break;
      case DateConvention::Order::kMonthDayYear:
        m = *n1;
        d = *n2;
        y = *n3;
        break;
      default:
        d = *n1;
        m = *n2;
        y = *n3;
        break;
    }
    if (y >= 0 && y <= 99) y += (current_year / 100) * 100;
    s.Separator(sep);
  } else {
    y = current_year;
    if (convention.order == DateConvention::Order::kDayMonthYear) {
      d = *n1;
      m = *n2;
    } else {
      m = *n1;
      d = *n2;
    }
  }
  s.SkipBlanks();
  if (!s.AtEnd()) return false;
  return IsCalendarDate(y, m, d);
}

bool DateFieldPasses(std::string_view field, const DateConvention& convention,
                     int current_year) {
  // The two shapes nearly every field has, decided without building the text:
  // eight blanks (the empty date) and eight digits, which read as YYYY.MM.DD
  // (a four-digit number never reaches 1000 before its last digit).
  if (field.size() == 8 && convention.separator == '.' &&
      convention.order == DateConvention::Order::kYearMonthDay) {
    if (field == "        ") return true;
    unsigned non_digit = 0;
    for (char c : field) non_digit |= !IsAsciiDigit(c);
    if (non_digit == 0) {
      auto num = [&field](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + (field[i] - '0');
        return v;
      };
      int y = num(0, 4), m = num(4, 2), d = num(6, 2);
      if (y <= 99) y += (current_year / 100) * 100;
      return IsCalendarDate(y, m, d);
    }
  }
  std::string text = DateTextOf(field);
  return text == kEmptyDateText ||
         IsValidDateText(text, convention, current_year);
}

}  // namespace pamiro::repair
