// The built-in functions of key and filter expressions. Positions and lengths
// count bytes (cp949 text is not split into characters), UPPER and LOWER change
// ASCII letters byte by byte as the other engines of the family do.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/ascii.h"
#include "engine/expr/date_math.h"
#include "engine/expr/node.h"
#include "engine/settings/engine_settings.h"

namespace pamiro::engine {
namespace {

using VT = ValueType;

std::string_view TrimRight(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return s.substr(0, end);
}

std::string_view TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() &&
         (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
    ++i;
  return s.substr(i);
}

// The result of a function that cuts its text argument: a view of the part
// kept, so nothing is copied. The argument's value lives in the node's scratch
// (or in what it borrows from) until the next evaluation.
void Lend(std::string_view part, Value* o) { o->SetCharView(part); }

// A count or position argument: rounded toward zero, clamped to the int range.
int64_t IntArg(double d) {
  if (std::isnan(d)) return 0;
  if (d > 1e15) return int64_t(1e15);
  if (d < -1e15) return int64_t(-1e15);
  return int64_t(d);
}

size_t Digits(double v) {
  double a = std::fabs(std::trunc(v));
  size_t n = 1;
  while (a >= 10 && n < 40) {
    a /= 10;
    ++n;
  }
  return n;
}

// Right-aligned text of v with `decimals` digits after the point, in `width`
// bytes; asterisks when it does not fit, and for infinities and NaN.
// Locale-independent.
void FormatNumber(double v, int width, int decimals, std::string* out) {
  // The largest double has 309 digits; with a sign, a point and 30 decimals
  // every finite value fits.
  char buf[400];
  if (v == 0) v = 0;  // no "-0"
  if (width < 1) width = 1;
  decimals = std::clamp(decimals, 0, 30);
  std::to_chars_result r{buf, std::errc::value_too_large};
  if (std::isfinite(v))
    r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed,
                      decimals);
  if (r.ec != std::errc() || size_t(r.ptr - buf) > size_t(width)) {
    out->assign(size_t(width), '*');
    return;
  }
  const size_t len = size_t(r.ptr - buf);
  out->assign(size_t(width) - len, ' ');
  out->append(buf, len);
}

void FnDtos(CallNode& n, const EvalContext& c, Value* o) {
  std::string& text = o->SetChar();
  text.resize(8);
  // A date field's stored text is already its DTOS() when it is a real date.
  uint32_t offset = 0;
  uint16_t width = 0;
  if (n.arg(0).field(&offset, &width)) {
    DtosOfDateText(std::string_view(c.record + offset, width), text.data());
    return;
  }
  DtosFromJulian(n.Arg(0, c).date, text.data());
}
void FnStod(CallNode& n, const EvalContext& c, Value* o) {
  o->SetDate(JulianFromDtos(n.Arg(0, c).text()));
}

// CTOD: three groups of digits in the order of the date format; a two-digit
// year falls in the 1900s. Anything else is the empty date.
void FnCtod(CallNode& n, const EvalContext& c, Value* o) {
  const std::string_view s = n.Arg(0, c).text();
  int part[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int k = 0;
  for (size_t i = 0; i < s.size() && k < 3; ++i) {
    if (IsAsciiDigit(s[i])) {
      part[k] = part[k] * 10 + (s[i] - '0');
      if (++digits[k] > 4) break;
    } else if (digits[k] > 0) {
      ++k;
    }
  }
  if (digits[0] == 0 || digits[1] == 0 || digits[2] == 0) {
    o->SetDate(0);
    return;
  }
  bool ansi = Settings().date_format == DateFormat::kAnsi;
  int y = ansi ? part[0] : part[2], ydigits = ansi ? digits[0] : digits[2];
  int m = ansi ? part[1] : part[0], d = ansi ? part[2] : part[1];
  if (ydigits <= 2) y += 1900;
  o->SetDate(JulianFromCivil(y, m, d));
}

void FnTrim(CallNode& n, const EvalContext& c, Value* o) {
  Lend(TrimRight(n.Arg(0, c).text()), o);
}
void FnLtrim(CallNode& n, const EvalContext& c, Value* o) {
  Lend(TrimLeft(n.Arg(0, c).text()), o);
}
void FnAlltrim(CallNode& n, const EvalContext& c, Value* o) {
  Lend(TrimLeft(TrimRight(n.Arg(0, c).text())), o);
}
// The argument with each byte passed through `map`.
void MapBytes(CallNode& n, const EvalContext& c, Value* o, char (*map)(char)) {
  const std::string_view in = n.Arg(0, c).text();
  std::string& s = o->SetChar();
  s.assign(in);
  for (char& ch : s) ch = map(ch);
}
void FnUpper(CallNode& n, const EvalContext& c, Value* o) {
  MapBytes(n, c, o, [](char ch) { return AsciiUpper(ch); });
}
void FnLower(CallNode& n, const EvalContext& c, Value* o) {
  MapBytes(n, c, o, [](char ch) { return AsciiLower(ch); });
}
void FnChr(CallNode& n, const EvalContext& c, Value* o) {
  const char byte = char(IntArg(n.Arg(0, c).num) & 0xFF);
  o->SetChar().assign(1, byte);
}
void FnSpace(CallNode& n, const EvalContext& c, Value* o) {
  int64_t k = IntArg(n.Arg(0, c).num);
  o->SetChar().assign(size_t(std::clamp<int64_t>(k, 0, 65535)), ' ');
}
void FnSubstr(CallNode& n, const EvalContext& c, Value* o) {
  const std::string_view s = n.Arg(0, c).text();
  int64_t size = int64_t(s.size());
  int64_t start = IntArg(n.Arg(1, c).num);
  if (start < 0) start = std::max<int64_t>(1, size + start + 1);
  if (start == 0) start = 1;
  int64_t len = n.arg_count() > 2 ? IntArg(n.Arg(2, c).num) : size;
  if (start > size || len <= 0) {
    Lend(s.substr(0, 0), o);
    return;
  }
  Lend(s.substr(size_t(start - 1), size_t(std::min(len, size - start + 1))), o);
}
void FnLeft(CallNode& n, const EvalContext& c, Value* o) {
  const std::string_view s = n.Arg(0, c).text();
  int64_t k =
      std::clamp<int64_t>(IntArg(n.Arg(1, c).num), 0, int64_t(s.size()));
  Lend(s.substr(0, size_t(k)), o);
}
void FnRight(CallNode& n, const EvalContext& c, Value* o) {
  const std::string_view s = n.Arg(0, c).text();
  int64_t k =
      std::clamp<int64_t>(IntArg(n.Arg(1, c).num), 0, int64_t(s.size()));
  Lend(s.substr(s.size() - size_t(k)), o);
}
void FnStr(CallNode& n, const EvalContext& c, Value* o) {
  const Value& v = n.Arg(0, c);
  int width, decimals;
  if (n.arg_count() > 1) {
    width = int(std::clamp<int64_t>(IntArg(n.Arg(1, c).num), 1, 255));
    decimals = n.arg_count() > 2
                   ? int(std::clamp<int64_t>(IntArg(n.Arg(2, c).num), 0, 30))
                   : 0;
  } else if (v.width > 0) {
    width = v.width;
    decimals = v.decimals;
  } else {
    decimals = v.decimals;
    width = int(std::max<size_t>(10, Digits(v.num) + 1)) +
            (decimals > 0 ? decimals + 1 : 0);
  }
  FormatNumber(v.num, width, decimals, &o->SetChar());
}
void FnVal(CallNode& n, const EvalContext& c, Value* o) {
  const std::string_view s = n.Arg(0, c).text();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  double v = 0;
  while (i < s.size() && IsAsciiDigit(s[i])) v = v * 10 + (s[i++] - '0');
  uint8_t decimals = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    double digits = 0, divisor = 1;
    while (i < s.size() && IsAsciiDigit(s[i]) && decimals < 30) {
      digits = digits * 10 + (s[i++] - '0');
      divisor *= 10;
      ++decimals;
    }
    v += digits / divisor;
  }
  o->SetNumeric(negative ? -v : v, 0, decimals);
}
void FnEmpty(CallNode& n, const EvalContext& c, Value* o) {
  const Value& v = n.Arg(0, c);
  bool e = false;
  switch (v.type) {
    case VT::kChar:
      e = v.text().find_first_not_of(" \t\r\n") == std::string_view::npos;
      break;
    case VT::kNumeric:
      e = v.num == 0;
      break;
    case VT::kDate:
      e = v.date == 0;
      break;
    case VT::kLogical:
      e = !v.logical;
      break;
  }
  o->SetLogical(e);
}
void FnDeleted(CallNode&, const EvalContext& c, Value* o) {
  o->SetLogical(c.record != nullptr &&
                (c.record[0] == '*' || c.record[0] == 'D'));
}
void FnRecno(CallNode&, const EvalContext& c, Value* o) {
  o->SetNumeric(double(c.recno));
}
void FnLen(CallNode& n, const EvalContext& c, Value* o) {
  o->SetNumeric(double(n.Arg(0, c).text().size()));
}
void FnAt(CallNode& n, const EvalContext& c, Value* o) {
  const std::string_view needle = n.Arg(0, c).text();
  const std::string_view hay = n.Arg(1, c).text();
  size_t p = needle.empty() ? std::string_view::npos : hay.find(needle);
  o->SetNumeric(p == std::string_view::npos ? 0.0 : double(p + 1));
}
void FnIif(CallNode& n, const EvalContext& c, Value* o) {
  const Value& v = n.Arg(n.Arg(0, c).logical ? 1 : 2, c);
  if (v.type == VT::kChar) {
    o->SetCharView(
        v.text());  // the branch's value stays in this node's scratch
  } else {
    *o = v;
  }
}

constexpr char kAny = '*';
constexpr char kSame = '=';  // result has the type of argument 2 (IIF)

struct Builtin {
  const char* name;
  CallNode::Fn fn;
  char result;         // C N D L, or kSame
  const char* params;  // one letter per parameter (kAny: any type); lower case:
                       // optional
};

bool IsOptional(char param) { return IsAsciiLower(param); }

const Builtin kBuiltins[] = {
    {"DTOS", FnDtos, 'C', "D"},       {"STOD", FnStod, 'D', "C"},
    {"CTOD", FnCtod, 'D', "C"},       {"TRIM", FnTrim, 'C', "C"},
    {"RTRIM", FnTrim, 'C', "C"},      {"LTRIM", FnLtrim, 'C', "C"},
    {"ALLTRIM", FnAlltrim, 'C', "C"}, {"UPPER", FnUpper, 'C', "C"},
    {"LOWER", FnLower, 'C', "C"},     {"CHR", FnChr, 'C', "N"},
    {"SPACE", FnSpace, 'C', "N"},     {"SUBSTR", FnSubstr, 'C', "CNn"},
    {"LEFT", FnLeft, 'C', "CN"},      {"RIGHT", FnRight, 'C', "CN"},
    {"STR", FnStr, 'C', "Nnn"},       {"VAL", FnVal, 'N', "C"},
    {"EMPTY", FnEmpty, 'L', "*"},     {"DELETED", FnDeleted, 'L', ""},
    {"RECNO", FnRecno, 'N', ""},      {"LEN", FnLen, 'N', "C"},
    {"AT", FnAt, 'N', "CC"},          {"IIF", FnIif, kSame, "L**"},
};

}  // namespace

Result<NodePtr> MakeFunction(const std::string& name, std::vector<NodePtr> args,
                             size_t pos) {
  for (const Builtin& b : kBuiltins) {
    if (name != b.name) continue;
    std::string_view params = b.params;
    size_t required = 0;
    for (char p : params)
      if (!IsOptional(p)) ++required;
    if (args.size() < required || args.size() > params.size())
      return ExprError(pos, name + "() takes " + std::to_string(required) +
                                (required == params.size()
                                     ? ""
                                     : "-" + std::to_string(params.size())) +
                                " arguments");
    for (size_t i = 0; i < args.size(); ++i) {
      const char want = AsciiUpper(params[i]);
      if (want != kAny && char(args[i]->type()) != want)
        return ExprError(pos, name + "() argument " + std::to_string(i + 1) +
                                  " has the wrong type");
    }
    ValueType result =
        b.result == kSame ? args[1]->type() : ValueType(b.result);
    if (b.result == kSame && args[1]->type() != args[2]->type())
      return ExprError(pos, name + "() branches differ in type");
    return NodePtr(
        std::make_unique<CallNode>(result, b.fn, std::move(args), 0, b.name));
  }
  return ExprError(pos, "unknown function " + name + "()");
}

}  // namespace pamiro::engine
