#include "data/type_filter.h"

#include <cstring>

namespace pamiro::data {
namespace {

struct Delimiters {
  char open, close;
};
constexpr Delimiters kForms[] = {{'"', '"'}, {'\'', '\''}, {'[', ']'}};

constexpr std::string_view kTypeFilterHead = "TRIM(type) == ";

// Hands the text of StringLiteralExpression(value) to `emit`, piece by piece,
// in order.
template <typename Emit>
void EmitLiteralExpression(std::string_view value, Emit&& emit) {
  if (value.empty()) {
    emit("\"\"");
    return;
  }
  // Greedy: the longest run that one form can still enclose, then the next.
  size_t start = 0;
  while (start < value.size()) {
    size_t best_end = start;
    const Delimiters* best = &kForms[0];
    for (const auto& form : kForms) {
      size_t end = value.find(form.close, start);
      if (end == std::string_view::npos) end = value.size();
      if (end > best_end) {
        best_end = end;
        best = &form;
      }
    }
    if (start > 0) emit("+");
    emit(std::string_view(&best->open, 1));
    emit(value.substr(start, best_end - start));
    emit(std::string_view(&best->close, 1));
    start = best_end;
  }
}

}  // namespace

std::string StringLiteralExpression(std::string_view value) {
  std::string out;
  EmitLiteralExpression(value,
                        [&out](std::string_view piece) { out += piece; });
  return out;
}

std::string TypeFilterExpression(std::string_view value) {
  std::string out(kTypeFilterHead);
  EmitLiteralExpression(value,
                        [&out](std::string_view piece) { out += piece; });
  return out;
}

size_t WriteTypeFilterExpression(std::string_view value, char* out,
                                 size_t capacity) {
  size_t length = 0;
  auto write = [&](std::string_view piece) {
    if (length + piece.size() <= capacity)
      std::memcpy(out + length, piece.data(), piece.size());
    length += piece.size();
  };
  write(kTypeFilterHead);
  // A value without a double quote is one literal in double quotes, the
  // first form: written at once.
  if (!value.empty() && !std::memchr(value.data(), '"', value.size())) {
    write("\"");
    write(value);
    write("\"");
    return length;
  }
  EmitLiteralExpression(value, write);
  return length;
}

}  // namespace pamiro::data
