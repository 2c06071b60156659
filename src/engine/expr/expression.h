// The xBase expression language of index keys and filters: compiled once
// against a table's field layout, then evaluated on records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/status.h"

namespace pamiro::expr {

enum class ValueType : char { kCharacter = 'C', kNumeric = 'N', kDate = 'D', kLogical = 'L' };

struct Value {
  ValueType type = ValueType::kLogical;
  std::string str;      // kCharacter: raw bytes (cp949), never converted
  double num = 0;       // kNumeric
  int64_t julian = 0;   // kDate: Julian day number, 0 for an empty date
  bool log = false;     // kLogical
};

// What an expression sees of a table: its layout (for compiling) and its current
// record (for evaluating).
class RecordContext {
 public:
  virtual ~RecordContext() = default;
  // The 0-based index of the field named `name` in any letter case, or -1.
  virtual int FieldIndex(std::string_view name) const = 0;
  virtual char FieldType(int index) const = 0;  // 'C', 'N', 'D', 'L', 'M', 'F'
  virtual int FieldWidth(int index) const = 0;
  virtual int FieldDecimals(int index) const = 0;
  // The raw bytes of the field in the current record.
  virtual std::string_view FieldBytes(int index) const = 0;
  virtual bool Deleted() const = 0;
  virtual uint32_t RecNo() const = 0;
};

class Expression {
 public:
  virtual ~Expression() = default;
  // InvalidArgument naming the position when the text does not parse, uses an
  // unknown field or function, or mixes types that do not combine.
  static Result<std::unique_ptr<Expression>> Compile(std::string_view text,
                                                     const RecordContext& layout);
  // The type of every result (known at compile time).
  virtual ValueType type() const = 0;
  // Evaluates on the context's current record. `exact` is SET EXACT.
  virtual Value Evaluate(const RecordContext& record, bool exact = false) const = 0;
};

// A field's value from its raw bytes: C as stored, N parsed (blank = 0), D from
// YYYYMMDD (blank or invalid = empty date), L true for T t Y y.
Value FieldValue(char type, int decimals, std::string_view bytes);

// Julian day numbers of the proleptic Gregorian calendar (2000-01-01 = 2451545).
int64_t JulianDay(int year, int month, int day);
void CivilFromJulian(int64_t julian, int* year, int* month, int* day);
// "YYYYMMDD", or 8 blanks for an empty date (0).
std::string Dtos(int64_t julian);

}  // namespace pamiro::expr
