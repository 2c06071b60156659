// The empty-record rule: one look at each field for a sign of an entry; the
// first sign found ends the look.
#include "repair/empty_record_rule.h"

#include <string_view>

#include "repair/date_rule.h"
#include "repair/field_checks.h"

namespace pamiro::repair {
namespace {

bool LooksTyped(std::string_view bytes) {
  const size_t n = bytes.size();
  if (n < 3 || bytes[n - 1] != ' ' || bytes[n - 2] != ' ') return false;
  return bytes.find_first_not_of(' ') != std::string_view::npos;
}

bool ShowsEntry(uint8_t type, std::string_view bytes,
                const DateConvention& convention, int current_year) {
  switch (type) {
    case 'D':
      return bytes.find_first_not_of(' ') != std::string_view::npos &&
             DateFieldPasses(bytes, convention, current_year);
    case 'N':
      return HasDigit(bytes) && CheckField('N', bytes, convention,
                                           current_year) == Verdict::kPasses;
    case 'C':
      return LooksTyped(bytes) && CheckField('C', bytes, convention,
                                             current_year) == Verdict::kPasses;
    case 'L':
      return bytes.size() == 1 &&
             std::string_view("TtFfYyNn?").find(bytes[0]) !=
                 std::string_view::npos;
    default:
      return false;
  }
}

}  // namespace

bool HoldsNothing(const uint8_t* rec, size_t n,
                  const std::vector<FieldEntry>& fields,
                  const DateConvention& convention, int current_year) {
  size_t pos = 1;
  size_t looked_at = 0;
  for (const FieldEntry& f : fields) {
    if (pos + f.width > n) break;
    std::string_view bytes(reinterpret_cast<const char*>(rec + pos), f.width);
    if (ShowsEntry(f.type, bytes, convention, current_year)) return false;
    ++looked_at;
    pos += f.width;
  }
  return looked_at > 0;
}

}  // namespace pamiro::repair
