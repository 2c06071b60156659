// The value of an xBase expression: character (bytes), numeric (double), date
// (Julian day, 0 = empty) or logical. Numeric values carry the width and
// decimals that STR() uses when it is given none.
#pragma once

#include <cstdint>
#include <string>

namespace pamiro::engine {

enum class ValueType : char { kChar = 'C', kNumeric = 'N', kDate = 'D', kLogical = 'L' };

struct Value {
  ValueType type = ValueType::kLogical;
  std::string str;      // kChar
  double num = 0;       // kNumeric
  int64_t date = 0;     // kDate
  bool logical = false; // kLogical
  uint8_t width = 0;    // kNumeric: display width for STR(), 0 = none known
  uint8_t decimals = 0; // kNumeric: display decimals

  void SetChar() { type = ValueType::kChar; }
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
