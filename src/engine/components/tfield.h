// TField: one field of an open table component, read and written as text or
// read as a number. Obtained from TTable::FieldByName; valid while the table
// stays open.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pamiro::engine {

class TTable;

class TField {
 public:
  TField(TTable* table, int index) : table_(table), index_(index) {}

  const std::string& FieldName() const;
  char DataType() const;  // 'C', 'N', 'D', 'L', 'M', 'F'
  int Size() const;       // the width in bytes

  // C: the bytes up to the first NUL without trailing blanks (cp949 kept as
  // is). N, F: the number text without its leading blanks. D: yyyy.mm.dd in the
  // process's date convention, "" when empty. L: "True" or "False".
  std::string AsString() const;
  // AsString's text without a copy, for a field whose text is its stored
  // bytes (C): a view of the table's current record (or of the record being
  // appended), valid until the table moves, appends, posts, refreshes or
  // closes. nullopt for N, F, D and L fields, whose text is made.
  std::optional<std::string_view> StoredText() const;
  // Stores text into the record being appended: C left-aligned, blank-filled
  // and cut at the width; N right-aligned (asterisks when it does not fit);
  // D from YYYYMMDD. REQUIRES the table to be appending (else an error is
  // raised).
  void SetAsString(std::string_view text);
  // N, F: the number, nullopt for a field of blanks. Other types: nullopt
  // when blank, else the number their text starts with.
  std::optional<double> AsVariant() const;

 private:
  std::string_view Raw() const;
  TTable* table_;
  int index_;
};

}  // namespace pamiro::engine
