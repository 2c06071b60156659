#include "data/type_filter.h"

namespace pamiro::data {
namespace {

struct Delimiters {
  char open, close;
};
constexpr Delimiters kForms[] = {{'"', '"'}, {'\'', '\''}, {'[', ']'}};

}  // namespace

std::string StringLiteralExpression(const std::string& value) {
  if (value.empty()) return "\"\"";
  // Greedy: the longest run that one form can still enclose, then the next.
  std::string out;
  size_t start = 0;
  while (start < value.size()) {
    size_t best_end = start;
    const Delimiters* best = &kForms[0];
    for (const auto& form : kForms) {
      size_t end = value.find(form.close, start);
      if (end == std::string::npos) end = value.size();
      if (end > best_end) {
        best_end = end;
        best = &form;
      }
    }
    if (!out.empty()) out += "+";
    out += best->open;
    out.append(value, start, best_end - start);
    out += best->close;
    start = best_end;
  }
  return out;
}

std::string TypeFilterExpression(const std::string& value) {
  return "TRIM(type) == " + StringLiteralExpression(value);
}

}  // namespace pamiro::data
