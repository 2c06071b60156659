// Literals, field references and the operators: arithmetic (with string
// joining and date arithmetic), comparisons with the SET EXACT rules, and the
// logical operators with short-circuit evaluation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine/dbf/field_codec.h"
#include "engine/expr/date_math.h"
#include "engine/expr/node.h"

namespace pamiro::engine {
namespace {

// Builds and evaluates the literal, field and operator nodes of an expression tree. The Make
// functions check operand types and pair a plain evaluation function with an operation code; that
// function later reads its arguments through the node's scratch values and relies on the types
// checked at build time. Arithmetic and joins on literals alone are folded into a new literal
// while building. The Match functions walk a finished tree and turn two common shapes into flat
// descriptions that work on the record's bytes. Their results have to equal what evaluation gives,
// so a change to comparing or joining belongs in both places.
class LiteralNode final : public Node {
 public:
  // The base is initialised before v_, so v.type is read before v is moved from. Own() comes last,
  // so that the text Eval lends belongs to this node and stays valid as long as the node does.
  explicit LiteralNode(Value v) : Node(v.type), v_(std::move(v)) { v_.Own(); }
  // A text literal is lent, not copied.
  void Eval(const EvalContext&, Value* out) override {
    switch (v_.type) {
      case ValueType::kChar:
        out->SetCharView(v_.str);
        break;
      case ValueType::kNumeric:
        out->SetNumeric(v_.num, v_.width, v_.decimals);
        break;
      case ValueType::kDate:
        out->SetDate(v_.date);
        break;
      case ValueType::kLogical:
        out->SetLogical(v_.logical);
        break;
    }
  }
  bool constant() const override { return true; }
  const Value* literal() const override { return &v_; }

 private:
  Value v_;
};

// Reads its value straight from the record bytes that ctx.record points to, on each evaluation.
// Offset, width and decimals are copied from the definition, so the node keeps no pointer to the
// FieldDef.
class FieldNode final : public Node {
 public:
  FieldNode(ValueType t, const FieldDef& f)
      : Node(t), offset_(f.offset), width_(f.width), decimals_(f.decimals) {}
  void Eval(const EvalContext& ctx, Value* out) override {
    std::string_view raw(ctx.record + offset_, width_);
    switch (type()) {
      case ValueType::kChar:
        out->SetCharView(raw);  // the record outlives the evaluation
        break;
      case ValueType::kNumeric:
        // The width is capped before the cast to one byte: a 300-byte field reports 255, where a
        // bare cast would wrap to 44.
        out->SetNumeric(NumericFieldValue(raw),
                        uint8_t(std::min<int>(width_, 255)), decimals_);
        break;
      case ValueType::kDate:
        out->SetDate(JulianFromDtos(raw));
        break;
      case ValueType::kLogical:
        out->SetLogical(LogicalFieldValue(raw[0]));
        break;
    }
  }

  // Lets the matchers below find the bytes without evaluating. The type is not reported, so a
  // caller that cares has to look at type() as well.
  bool field(uint32_t* offset, uint16_t* width) const override {
    *offset = offset_;
    *width = width_;
    return true;
  }

 private:
  uint32_t offset_;
  uint16_t width_;
  uint8_t decimals_;
};

// Stored in CallNode as a plain int. kAdd is 0, which is also the default op of a CallNode, so a
// code means something only together with the node's fn(); the matchers test both.
enum Op {
  kAdd,
  kSub,
  kMul,
  kDiv,
  kMod,
  kEq,
  kExactEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kContains
};

const char* TypeName(ValueType t) {
  switch (t) {
    case ValueType::kChar:
      return "character";
    case ValueType::kNumeric:
      return "numeric";
    case ValueType::kDate:
      return "date";
    case ValueType::kLogical:
      return "logical";
  }
  return "?";
}

uint8_t MaxDecimals(const Value& a, const Value& b) {
  return std::max(a.decimals, b.decimals);
}

// A date moved by a number of days, rounded to whole days. The empty date
// stays empty, and so does a result outside the calendar (years 1 to 9999),
// whatever the day count (huge, infinite or NaN): every date value is then
// the empty date or a real day, and arithmetic on dates cannot overflow.
int64_t MoveDate(int64_t date, double days) {
  // NaN has to be caught here: it would pass both range tests below, since comparisons with NaN
  // are false.
  if (date == 0 || !std::isfinite(days)) return 0;
  const double moved = double(date) + std::round(days);
  // The range is tested while the value is still a double, because casting a double too large for
  // int64_t is undefined.
  if (moved < double(kFirstJulianDay) || moved > double(kLastJulianDay))
    return 0;
  return int64_t(moved);
}

// One function for every '+', '-', '*', '/' and '%'. MakeBinary admits only matching type pairs,
// so the type of the left operand is enough to recognise a join, and the numeric switch at the end
// sees two numbers. The references a and b point into the node's scratch values, which are
// separate from *out, so writing the result does not disturb the operands.
void EvalArith(CallNode& n, const EvalContext& ctx, Value* out) {
  const Value& a = n.Arg(0, ctx);
  const Value& b = n.Arg(1, ctx);
  if (a.type == ValueType::kChar) {  // join; '-' moves the left side's trailing
                                     // blanks to the end
    const std::string_view at = a.text(), bt = b.text();
    std::string& joined = out->SetChar();
    if (n.op() == kAdd) {
      joined.assign(at).append(bt);
    } else {
      // "ab  " - "cd" keeps 2 bytes and gives "abcd  ", as long as both sides together. A left
      // side of blanks only keeps 0, so "  " - "x" gives "x  ".
      size_t keep = at.find_last_not_of(' ');
      keep = keep == std::string_view::npos ? 0 : keep + 1;
      joined.assign(at.substr(0, keep))
          .append(bt)
          .append(at.size() - keep, ' ');
    }
    return;
  }
  if (a.type == ValueType::kDate && b.type == ValueType::kDate) {
    // Dates stay within the calendar (see MoveDate), so this cannot overflow.
    out->SetNumeric(double(a.date) - double(b.date));
    return;
  }
  if (a.type == ValueType::kDate || b.type == ValueType::kDate) {
    // The date may stand on either side of '+', so the day count is taken from the other operand.
    // For '-' the date is on the left, because MakeBinary refuses a number minus a date.
    const int64_t d = a.type == ValueType::kDate ? a.date : b.date;
    const double days = a.type == ValueType::kDate ? b.num : a.num;
    out->SetDate(MoveDate(d, n.op() == kAdd ? days : -days));
    return;
  }
  double r = 0;
  switch (n.op()) {
    case kAdd:
      r = a.num + b.num;
      break;
    case kSub:
      r = a.num - b.num;
      break;
    case kMul:
      r = a.num * b.num;
      break;
    case kDiv:  // a division by zero gives 0: evaluation has no error path
      r = b.num == 0 ? 0 : a.num / b.num;
      break;
    case kMod:
      // fmod takes the sign of the left operand, so -7 % 3 gives -1, not 2.
      r = b.num == 0 ? 0 : std::fmod(a.num, b.num);
      break;
  }
  // The result carries the larger decimal count of the two operands, even for a product: 1.25 *
  // 0.5 gives 0.625 with a count of 2.
  out->SetNumeric(r, 0, MaxDecimals(a, b));
}

int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Serves '$' and the comparison operators. MakeBinary makes sure both sides have one type, so the
// switch looks at a.type alone. Each type is reduced to a sign in c, which the second switch turns
// into the answer; '$' and '==' on text return earlier because they need no ordering.
void EvalCompare(CallNode& n, const EvalContext& ctx, Value* out) {
  const Value& a = n.Arg(0, ctx);
  const Value& b = n.Arg(1, ctx);
  int op = n.op();
  if (op == kContains) {
    // The left text is looked for in the right one: "b" $ "abc" is true. An empty left text counts
    // as not contained, although find() would report it at position 0.
    out->SetLogical(!a.text().empty() &&
                    b.text().find(a.text()) != std::string_view::npos);
    return;
  }
  int c = 0;
  switch (a.type) {
    case ValueType::kChar:
      // '==' on text compares length and bytes, trailing blanks included, and ignores ctx.exact.
      // For the other types it means the same as '='.
      if (op == kExactEq) {
        out->SetLogical(a.text() == b.text());
        return;
      }
      c = CompareStrings(a.text(), b.text(), ctx.exact);
      break;
    case ValueType::kNumeric:
      c = Sign(a.num - b.num);
      if (a.num == b.num) c = 0;
      break;
    case ValueType::kDate:
      // The empty date is 0 and so sorts before every real day.
      c = Sign(double(a.date - b.date));
      break;
    case ValueType::kLogical:
      // False sorts before true: .F. < .T. holds.
      c = int(a.logical) - int(b.logical);
      break;
  }
  bool r = false;
  switch (op) {
    case kEq:
    case kExactEq:
      r = c == 0;
      break;
    case kNe:
      r = c != 0;
      break;
    case kLt:
      r = c < 0;
      break;
    case kLe:
      r = c <= 0;
      break;
    case kGt:
      r = c > 0;
      break;
    case kGe:
      r = c >= 0;
      break;
  }
  out->SetLogical(r);
}

void EvalNegate(CallNode& n, const EvalContext& ctx, Value* out) {
  const Value& a = n.Arg(0, ctx);
  // Zero is handled apart so that negating it does not give a negative zero.
  out->SetNumeric(a.num == 0 ? 0.0 : -a.num, a.width, a.decimals);
}

void EvalNot(CallNode& n, const EvalContext& ctx, Value* out) {
  out->SetLogical(!n.Arg(0, ctx).logical);
}

void EvalAnd(CallNode& n, const EvalContext& ctx, Value* out) {
  // When the left side is false the right one is not evaluated, and its scratch value keeps
  // whatever an earlier record left there.
  out->SetLogical(n.Arg(0, ctx).logical && n.Arg(1, ctx).logical);
}

void EvalOr(CallNode& n, const EvalContext& ctx, Value* out) {
  out->SetLogical(n.Arg(0, ctx).logical || n.Arg(1, ctx).logical);
}

// Builds the argument list for one or two operands; a null b means a unary operator. The nodes are
// pushed one by one because an initializer list would have to copy the unique_ptrs.
std::vector<NodePtr> Args(NodePtr a, NodePtr b) {
  std::vector<NodePtr> v;
  v.push_back(std::move(a));
  if (b) v.push_back(std::move(b));
  return v;
}

Status Mismatch(size_t pos, std::string_view op, ValueType a, ValueType b) {
  return ExprError(pos, "operator " + std::string(op) + " cannot take " +
                            TypeName(a) + " and " + TypeName(b));
}

}  // namespace

Status ExprError(size_t pos, const std::string& what) {
  return Status::InvalidArgument("expression error at position " +
                                 std::to_string(pos) + ": " + what);
}

// With exact off the test is "a begins with b", so the order of the operands matters: "Smith"
// against "Sm" gives 0, while "Sm" against "Smith" gives -1. An empty b then matches every a. With
// exact on, "ab  " and "ab" are equal from either side, but "abc" against "ab" gives 1.
int CompareStrings(std::string_view a, std::string_view b, bool exact) {
  if (exact) {
    // Trailing blanks of the longer side do not count, down to the other's
    // length.
    std::string_view& longer = a.size() > b.size() ? a : b;
    size_t floor = std::min(a.size(), b.size());
    while (longer.size() > floor && longer.back() == ' ')
      longer.remove_suffix(1);
  }
  size_t n = std::min(a.size(), b.size());
  // memcmp is skipped for zero bytes, since an empty view may hold a null pointer.
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (b.size() > a.size()) return -1;
  if (exact && a.size() > b.size()) return 1;
  return 0;
}

NodePtr MakeLiteral(Value v) {
  return std::make_unique<LiteralNode>(std::move(v));
}

namespace {

// An operator on literals only is worked out once, when it is compiled: a
// filter's text literal written in pieces ("a" + 'b') is then one literal.
NodePtr Folded(std::unique_ptr<CallNode> node) {
  // Only a literal node is constant, but operands are built before their operator, so folding
  // works from the inside out: "a" + "b" + "c" first becomes "ab", then "abc". A negated number
  // remains a call, so -1 + 2 is left to evaluation.
  for (size_t i = 0; i < node->arg_count(); ++i)
    if (!node->arg(i).constant()) return node;
  Value v;
  // An empty context is enough, because literals do not read the record.
  node->Eval(EvalContext{}, &v);
  v.Own();
  return MakeLiteral(std::move(v));
}

// Accepts a character field, or TRIM or RTRIM directly around a field; a nested TRIM(TRIM(F)) is
// refused. The outputs count only when the result is true, as *trim may already be set on a failed
// match.
bool TrimOfField(const Node& n, uint32_t* offset, uint16_t* width, bool* trim) {
  *trim = false;
  if (n.type() != ValueType::kChar) return false;
  if (n.field(offset, width)) return true;
  const auto* call = dynamic_cast<const CallNode*>(&n);
  if (!call || !call->name() || call->arg_count() != 1) return false;
  const std::string_view name = call->name();
  if (name != "TRIM" && name != "RTRIM") return false;
  *trim = true;
  return call->arg(0).field(offset, width);
}

}  // namespace

std::optional<FieldComparison> MatchFieldComparison(const Node& root) {
  const auto* call = dynamic_cast<const CallNode*>(&root);
  // The function pointer is what identifies a comparison: the operation code alone could belong to
  // a call of another kind.
  if (!call || call->fn() != EvalCompare || call->arg_count() != 2)
    return std::nullopt;
  FieldComparison c;
  switch (call->op()) {
    case kExactEq:
      c.op = FieldComparison::Op::kExactEqual;
      break;
    case kEq:
      c.op = FieldComparison::Op::kEqual;
      break;
    case kNe:
      c.op = FieldComparison::Op::kNotEqual;
      break;
    default:
      return std::nullopt;
  }
  // Tries the field on the left first, then on the right. A text written in pieces matches too,
  // since MakeBinary has folded it into one literal by now.
  for (int left = 0; left < 2; ++left) {
    const Node& f = call->arg(left == 0 ? 0 : 1);
    const Node& l = call->arg(left == 0 ? 1 : 0);
    const Value* lit = l.literal();
    if (!lit || lit->type != ValueType::kChar ||
        !TrimOfField(f, &c.offset, &c.width, &c.trim))
      continue;
    // The side is kept because CompareStrings is not symmetric with exact off: NAME = "Sm" finds a
    // NAME of "Smith", while "Sm" = NAME does not.
    c.field_left = left == 0;
    c.literal = std::string(lit->text());
    return c;
  }
  return std::nullopt;
}

namespace {

// Appends the parts of node from left to right, which is also their byte order in the value, so
// grouping makes no difference: A + (B + C) lists A, B, C. Joins with '-' are refused because they
// move blanks. On failure *out may already hold some parts, and the caller drops it.
bool AddConcatenationParts(const Node& node, FieldConcatenation* out) {
  FieldConcatenation::Part part;
  if (node.type() == ValueType::kChar &&
      node.field(&part.offset, &part.width)) {
    out->parts.push_back(part);
    return true;
  }
  const auto* call = dynamic_cast<const CallNode*>(&node);
  if (!call || call->type() != ValueType::kChar) return false;
  if (call->fn() == EvalArith && call->op() == kAdd && call->arg_count() == 2)
    return AddConcatenationParts(call->arg(0), out) &&
           AddConcatenationParts(call->arg(1), out);
  // Operators have a null name, so it is tested before it is made into a string_view.
  if (call->name() != nullptr && std::string_view(call->name()) == "DTOS" &&
      call->arg_count() == 1 && call->arg(0).type() == ValueType::kDate &&
      call->arg(0).field(&part.offset, &part.width)) {
    part.dtos = true;
    out->parts.push_back(part);
    return true;
  }
  return false;
}

}  // namespace

std::optional<FieldConcatenation> MatchFieldConcatenation(const Node& root) {
  FieldConcatenation c;
  if (!AddConcatenationParts(root, &c)) return std::nullopt;
  return c;
}

// out needs room for length bytes, and no terminator is added. With a 5-byte field and a DTOS
// part, a length of 10 takes 5 bytes and then the first 5 of the 8 date characters; a length of 16
// takes all 13 and adds 3 blanks.
void FieldConcatenation::Write(const char* record, char* out,
                               size_t length) const {
  size_t at = 0;
  for (const Part& p : parts) {
    if (at == length) return;
    char dtos[8];
    const char* bytes = record + p.offset;
    size_t n = p.width;
    if (p.dtos) {
      DtosOfDateText(std::string_view(bytes, p.width), dtos);
      bytes = dtos;
      n = sizeof dtos;
    }
    n = std::min(n, length - at);
    std::memcpy(out + at, bytes, n);
    at += n;
  }
  std::memset(out + at, ' ', length - at);
}

// Has to agree with EvalCompare for the same operator. Only the field is trimmed; blanks in the
// literal stay. Without trim, a 10-byte field holding "Sm" is not '==' to the text "Sm", because
// its padding counts.
bool FieldComparison::TestField(std::string_view raw, bool exact) const {
  // The lookups' fields are wide and their texts short: the blanks go a word
  // at a time.
  const std::string_view field = trim ? WithoutTrailingBlanks(raw) : raw;
  const std::string_view a = field_left ? field : std::string_view(literal);
  const std::string_view b = field_left ? std::string_view(literal) : field;
  switch (op) {
    case Op::kExactEqual:
      return a == b;
    case Op::kEqual:
      return CompareStrings(a, b, exact) == 0;
    case Op::kNotEqual:
      return CompareStrings(a, b, exact) != 0;
  }
  return false;
}

// A type letter other than N, F, D or L becomes a character field without an error, so the caller
// has to refuse unsuitable types first, as the parser does for memo fields.
NodePtr MakeFieldRef(const FieldDef& f) {
  ValueType t = ValueType::kChar;
  if (f.type == 'N' || f.type == 'F') t = ValueType::kNumeric;
  if (f.type == 'D') t = ValueType::kDate;
  if (f.type == 'L') t = ValueType::kLogical;
  return std::make_unique<FieldNode>(t, f);
}

Result<NodePtr> MakeBinary(std::string_view op, NodePtr a, NodePtr b,
                           size_t pos) {
  // The types are read before the operands are moved into the node, and serve for the error text
  // as well.
  ValueType ta = a->type(), tb = b->type();
  static const struct {
    std::string_view text;
    Op op;
  } kOps[] = {{"+", kAdd}, {"-", kSub}, {"*", kMul},      {"/", kDiv},
              {"%", kMod}, {"=", kEq},  {"==", kExactEq}, {"!=", kNe},
              {"<>", kNe}, {"#", kNe},  {"<", kLt},       {"<=", kLe},
              {">", kGt},  {">=", kGe}, {"$", kContains}};
  Op code = kAdd;
  bool known = false;
  for (const auto& o : kOps) {
    if (o.text == op) {
      code = o.op;
      known = true;
    }
  }
  if (!known) return ExprError(pos, "unknown operator " + std::string(op));
  // '+' and '-' are the only operators whose result type depends on the operands. Date plus date
  // and number minus date fall through to the mismatch error.
  if (code == kAdd || code == kSub) {
    ValueType result;
    if (ta == ValueType::kChar && tb == ValueType::kChar) {
      result = ValueType::kChar;
    } else if (ta == ValueType::kNumeric && tb == ValueType::kNumeric) {
      result = ValueType::kNumeric;
    } else if (ta == ValueType::kDate && tb == ValueType::kNumeric) {
      result = ValueType::kDate;
    } else if (code == kAdd && ta == ValueType::kNumeric &&
               tb == ValueType::kDate) {
      result = ValueType::kDate;
    } else if (code == kSub && ta == ValueType::kDate &&
               tb == ValueType::kDate) {
      result = ValueType::kNumeric;
    } else {
      return Mismatch(pos, op, ta, tb);
    }
    return Folded(std::make_unique<CallNode>(
        result, EvalArith, Args(std::move(a), std::move(b)), code));
  }
  if (code == kMul || code == kDiv || code == kMod) {
    if (ta != ValueType::kNumeric || tb != ValueType::kNumeric)
      return Mismatch(pos, op, ta, tb);
    return Folded(std::make_unique<CallNode>(ValueType::kNumeric, EvalArith,
                                             Args(std::move(a), std::move(b)),
                                             code));
  }
  // The same-type test that follows would let 5 $ 5 through, so '$' asks for text on both sides
  // first.
  if (code == kContains && (ta != ValueType::kChar || tb != ValueType::kChar))
    return Mismatch(pos, op, ta, tb);
  if (ta != tb) return Mismatch(pos, op, ta, tb);
  return NodePtr(std::make_unique<CallNode>(ValueType::kLogical, EvalCompare,
                                            Args(std::move(a), std::move(b)),
                                            code));
}

// The null second operand gives a node with one argument. The type check here is what lets
// EvalNegate read num without looking at the type.
Result<NodePtr> MakeNegate(NodePtr a, size_t pos) {
  if (a->type() != ValueType::kNumeric)
    return ExprError(pos, "unary - needs a number");
  return NodePtr(std::make_unique<CallNode>(ValueType::kNumeric, EvalNegate,
                                            Args(std::move(a), nullptr)));
}

Result<NodePtr> MakeNot(NodePtr a, size_t pos) {
  if (a->type() != ValueType::kLogical)
    return ExprError(pos, ".NOT. needs a logical value");
  return NodePtr(std::make_unique<CallNode>(ValueType::kLogical, EvalNot,
                                            Args(std::move(a), nullptr)));
}

// Both sides have to be logical even though evaluation may skip the right one, so a type error
// shows when compiling and not on some later record.
Result<NodePtr> MakeLogical(bool is_and, NodePtr a, NodePtr b, size_t pos) {
  if (a->type() != ValueType::kLogical || b->type() != ValueType::kLogical)
    return ExprError(
        pos, std::string(is_and ? ".AND." : ".OR.") + " needs logical values");
  return NodePtr(std::make_unique<CallNode>(ValueType::kLogical,
                                            is_and ? EvalAnd : EvalOr,
                                            Args(std::move(a), std::move(b))));
}

}  // namespace pamiro::engine
