// The type filter of the cont lookup: an xBase expression that lets a cont row
// through when its type field, without trailing blanks, equals a type value
// exactly. The value is written as string literals that none of its bytes can
// end, so no value can change what the expression does.
#pragma once

#include <string>
#include <string_view>

namespace pamiro::data {

// `TRIM(type) == <literal>`, the literal joined from pieces where the value
// holds all three kinds of delimiter. `value` is raw table text (cp949 bytes:
// their trail bytes never equal a delimiter).
std::string TypeFilterExpression(std::string_view value);

// TypeFilterExpression(value) written to out[0, capacity), for a caller that
// keeps the text on its stack. Returns the expression's length; when that is
// more than capacity, out holds no useful text.
size_t WriteTypeFilterExpression(std::string_view value, char* out,
                                 size_t capacity);

// The value as one xBase string expression: a single literal in the first of
// "…", '…', […] whose closing delimiter the value lacks, or several literals
// joined by '+'. The empty value is "".
std::string StringLiteralExpression(std::string_view value);

}  // namespace pamiro::data
