// The text rules of DBF field values: reading N fields as numbers, D fields as
// dates, C fields as the component layer shows them, and storing text into a
// C field. All work on the raw bytes of one field inside a record buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pamiro::engine {

// The number in an N or F field: optional blanks, an optional '-', digits, an
// optional '.' and digits. nullopt when the field holds blanks only. Text that
// is not a number ("*****", letters) reads as far as it is one, else 0.
std::optional<double> ParseNumericField(std::string_view raw);
// Same, 0 for a blank field.
double NumericFieldValue(std::string_view raw);

// The text of a C field: its bytes up to the first NUL, without trailing
// blanks.
std::string_view CharFieldText(std::string_view raw);
// `text` without its trailing blanks (TRIM() of a field's bytes).
std::string_view WithoutTrailingBlanks(std::string_view text);

// Stores `text` left-aligned in a field of raw.size() bytes, filling the rest
// with blanks; a longer text is cut at the field width.
void StoreCharField(std::string_view text, char* field, size_t width);

// L fields: 'T', 't', 'Y', 'y' are true; anything else false.
inline bool LogicalFieldValue(char c) {
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

}  // namespace pamiro::engine
