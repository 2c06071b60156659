// The value of an xBase expression: character (bytes), numeric (double), date
// (Julian day, 0 = empty) or logical. Numeric values carry the width and
// decimals that STR() uses when it is given none.
//
// A character value is either owned (str) or a view of bytes that outlive the
// evaluation step reading it: a literal, a field inside the record buffer, or
// part of an argument's value. Views let literals, fields and trimmed or cut
// texts pass through an evaluation without a copy; text() reads either form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pamiro::engine {

enum class ValueType : char {
  kChar = 'C',
  kNumeric = 'N',
  kDate = 'D',
  kLogical = 'L'
};

struct Value {
  ValueType type = ValueType::kLogical;
  std::string str;        // kChar, unless borrowed
  bool borrowed = false;  // kChar: the value is view/view_size, not str
  const char* view = nullptr;
  size_t view_size = 0;
  double num = 0;        // kNumeric
  int64_t date = 0;      // kDate
  bool logical = false;  // kLogical
  uint8_t width = 0;     // kNumeric: display width for STR(), 0 = none known
  uint8_t decimals = 0;  // kNumeric: display decimals

  // The character value, owned or borrowed.
  std::string_view text() const {
    return borrowed ? std::string_view(view, view_size) : std::string_view(str);
  }
  // Makes this an owned character value and returns its storage to fill.
  std::string& SetChar() {
    type = ValueType::kChar;
    borrowed = false;
    return str;
  }
  // Makes this a character value borrowing `bytes`, which must stay valid as
  // long as this value is read. The bytes must not be this value's own str.
  void SetCharView(std::string_view bytes) {
    type = ValueType::kChar;
    borrowed = true;
    view = bytes.data();
    view_size = bytes.size();
  }
  // Turns a borrowed character value into an owned one.
  void Own() {
    if (!borrowed) return;
    str.assign(view, view_size);
    borrowed = false;
  }
  void SetNumeric(double v, uint8_t w = 0, uint8_t d = 0) {
    type = ValueType::kNumeric;
    num = v;
    width = w;
    decimals = d;
  }
  void SetDate(int64_t julian) {
    type = ValueType::kDate;
    date = julian;
  }
  void SetLogical(bool b) {
    type = ValueType::kLogical;
    logical = b;
  }
};

// What an expression is evaluated on: one record buffer (flag byte first).
struct EvalContext {
  const char* record = nullptr;  // may be null for expressions without fields
  uint32_t recno = 0;
  bool exact = false;  // SET EXACT
};

}  // namespace pamiro::engine
