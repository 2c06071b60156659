// TField: field values through the text rules of field_codec.
#include "engine/components/tfield.h"

#include <charconv>
#include <cmath>

#include "common/date_convention.h"
#include "engine/components/engine_error.h"
#include "engine/components/ttable.h"
#include "engine/dbf/field_codec.h"
#include "engine/expr/date_math.h"

namespace pamiro::engine {
namespace {

// Turns the bytes of one field in the table's record into text or a number, and turns text back
// into those bytes. A field object holds just its table and an index, so each access fetches the
// layout and record again through CheckedWorkArea, which raises an error on a closed table and
// first carries out a pending First. Reading uses the work area's current record, while
// SetAsString writes into the append buffer, so it belongs between Append and Post.
const FieldDef& Def(TTable* t, int i) {
  return t->CheckedWorkArea().layout().fields[size_t(i)];
}

// Day number 0 stands for an empty date and gives empty text. With the year first and '.' as
// separator, 5 March 2024 becomes 2024.03.05, or 24.03.05 when the short format has no "yyyy".
std::string DateText(int64_t julian) {
  if (julian == 0) return "";
  int y, m, d;
  CivilFromJulian(julian, &y, &m, &d);
  const DateConvention& c = ProcessDateConvention();
  bool four = c.short_format.find("yyyy") != std::string::npos;
  // Keeps just the last two digits of its argument, which is why a four-digit year is put together
  // from two halves: 2024 gives 20 and 24.
  auto two = [](int v) {
    return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10);
  };
  std::string year = four ? two(y / 100) + two(y % 100) : two(y % 100);
  std::string sep(1, c.separator);
  switch (c.order) {
    case DateConvention::Order::kYearMonthDay:
      return year + sep + two(m) + sep + two(d);
    case DateConvention::Order::kDayMonthYear:
      return two(d) + sep + two(m) + sep + year;
    case DateConvention::Order::kMonthDayYear:
      break;
  }
  return two(m) + sep + two(d) + sep + year;
}

}  // namespace

std::string_view TField::Raw() const {
  const WorkArea& area = table_->CheckedWorkArea();
  const FieldDef& f = area.layout().fields[size_t(index_)];
  return std::string_view(area.record()).substr(f.offset, f.width);
}

const std::string& TField::FieldName() const {
  return Def(table_, index_).name;
}
char TField::DataType() const { return Def(table_, index_).type; }
int TField::Size() const { return Def(table_, index_).width; }

std::string TField::AsString() const {
  const WorkArea& area = table_->CheckedWorkArea();
  const FieldDef& f = area.layout().fields[size_t(index_)];
  const std::string_view raw =
      std::string_view(area.record()).substr(f.offset, f.width);
  switch (f.type) {
    case 'N':
    case 'F': {
      std::string_view t = CharFieldText(raw);
      // Numbers are stored right-aligned, so the padding is in front: "   12.50" reads as "12.50",
      // and a field of blanks gives "".
      size_t start = t.find_first_not_of(' ');
      return start == std::string_view::npos ? ""
                                             : std::string(t.substr(start));
    }
    case 'D':
      return DateText(JulianFromDtos(raw));
    case 'L':
      return LogicalFieldValue(raw[0]) ? "True" : "False";
    default:
      return std::string(CharFieldText(raw));
  }
}

std::optional<std::string_view> TField::StoredText() const {
  const WorkArea& area = table_->CheckedWorkArea();
  const FieldDef& f = area.layout().fields[size_t(index_)];
  switch (f.type) {
    case 'N':
    case 'F':
    case 'D':
    case 'L':
      return std::nullopt;
  }
  return CharFieldText(
      std::string_view(area.record()).substr(f.offset, f.width));
}

void TField::SetAsString(std::string_view text) {
  WorkArea& area = table_->CheckedWorkArea();
  if (!area.appending()) ThrowNotEditing();
  const FieldDef& f = Def(table_, index_);
  char* dst = area.append_buffer() + f.offset;
  switch (f.type) {
    case 'N':
    case 'F': {
      std::optional<double> v = ParseNumericField(text);
      // Starting from blanks means that text without a number stores a blank field, which
      // AsVariant later reads as nullopt rather than 0.
      std::string out(f.width, ' ');
      if (v) {
        char buf[64];
        // The comparison with 0 also matches negative zero and replaces it, so that value is
        // stored without a minus sign. With width 8 and 2 decimals, 12.5 becomes "12.50", 5
        // characters placed after 3 blanks.
        auto r = std::to_chars(buf, buf + sizeof(buf), *v == 0 ? 0.0 : *v,
                               std::chars_format::fixed, f.decimals);
        // A number too long for the buffer is too long for any field.
        size_t len =
            r.ec == std::errc() ? size_t(r.ptr - buf) : size_t(f.width) + 1;
        if (len > f.width) {
          out.assign(f.width, '*');
        } else {
          out.replace(f.width - len, len, buf, len);
        }
      }
      std::copy(out.begin(), out.end(), dst);
      break;
    }
    case 'D': {
      int64_t j = JulianFromDtos(text);
      DtosFromJulian(j, dst);
      break;
    }
    // The first character alone decides, so the "True" that AsString returns is stored as 'T';
    // other text, including empty text, stores 'F'.
    case 'L':
      *dst = (!text.empty() && (text[0] == 'T' || text[0] == 't' ||
                                text[0] == 'Y' || text[0] == 'y'))
                 ? 'T'
                 : 'F';
      break;
    default:
      StoreCharField(text, dst, f.width);
      break;
  }
}

std::optional<double> TField::AsVariant() const {
  return ParseNumericField(CharFieldText(Raw()));
}

}  // namespace pamiro::engine
