// Recursive-descent parser from tokens to the typed node tree; one function per
// precedence level, as in the grammar of expression.h.
#include <algorithm>

#include "engine/expr/expression.h"
#include "engine/expr/lexer.h"

namespace pamiro::engine {
namespace {

// Compiles expression text: the text is split into tokens, the parser walks them once with a
// single token of lookahead, and the Make functions build and type-check nodes from the leaves up.
// Each precedence level calls the next tighter one, and parentheses and function arguments start
// again at the loosest. The first error ends the parse and is passed up unchanged. The parser's
// position and nesting depth are shared by all its rules.
constexpr int kMaxDepth =
    200;  // nesting beyond this is refused, not recursed into

// Holds a reference to the tokens, which have to outlive it and end with kEnd, as Tokenize
// guarantees. One object parses one expression, since the position is not reset.
class Parser {
 public:
  Parser(const std::vector<Token>& tokens, const DbfLayout* layout)
      : t_(tokens), layout_(layout) {}

  Result<NodePtr> ParseAll() {
    auto r = ParseOr();
    if (!r.ok()) return r;
    // Catches input left over after a complete expression: "1 2" fails at position 3 with
    // "unexpected '2'".
    if (Peek().kind != TokenKind::kEnd)
      return ExprError(Peek().pos, "unexpected '" + Describe(Peek()) + "'");
    return r;
  }

 private:
  const Token& Peek() const { return t_[i_]; }
  // Stays on the closing kEnd instead of stepping past it, so Peek() is valid after any number of
  // calls.
  const Token& Take() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }
  bool IsSymbol(std::string_view s) const {
    return Peek().kind == TokenKind::kSymbol && Peek().text == s;
  }

  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case TokenKind::kEnd:
        return "end of expression";
      case TokenKind::kString:
        return "string";
      case TokenKind::kAnd:
        return ".AND.";
      case TokenKind::kOr:
        return ".OR.";
      case TokenKind::kNot:
        return ".NOT.";
      case TokenKind::kTrue:
        return ".T.";
      case TokenKind::kFalse:
        return ".F.";
      default:
        // Numbers, identifiers and symbols carry their text. The dotted words and '!' do not,
        // which is why they are spelled out above: '!' is reported as .NOT.
        return t.text;
    }
  }

  // Counts the levels of nesting while a rule that can nest is being read.
  struct DepthGuard {
    // The destructor lowers the count on every way out, error returns included, so groups side by
    // side do not add up. The outermost ParseOr counts as one level: 199 nested parentheses are
    // accepted and the 200th is refused.
    explicit DepthGuard(int* d) : d_(d) { ++*d_; }
    ~DepthGuard() { --*d_; }
    bool too_deep() const { return *d_ > kMaxDepth; }
    int* d_;
  };
  Status TooDeep() const {
    return ExprError(Peek().pos, "expression nested too deeply");
  }

  // One left-associative level: operands read by `operand`, joined by `join`
  // while `is_operator` accepts the next token.
  template <typename IsOperator, typename Join>
  Result<NodePtr> LeftAssociative(Result<NodePtr> (Parser::*operand)(),
                                  IsOperator is_operator, Join join) {
    auto left = (this->*operand)();
    // Joining inside the loop makes 10 - 4 - 3 into (10 - 4) - 3, which is 3. A failed join leaves
    // an error in left, which ends the loop and is returned.
    while (left.ok() && is_operator()) {
      const Token& op = Take();
      auto right = (this->*operand)();
      if (!right.ok()) return right;
      left = join(op, std::move(*left), std::move(*right));
    }
    return left;
  }
  static Result<NodePtr> JoinBinary(const Token& op, NodePtr left,
                                    NodePtr right) {
    return MakeBinary(op.text, std::move(left), std::move(right), op.pos);
  }

  Result<NodePtr> ParseOr() {
    DepthGuard g(&depth_);
    if (g.too_deep()) return TooDeep();
    return LeftAssociative(
        &Parser::ParseAnd, [this] { return Peek().kind == TokenKind::kOr; },
        [](const Token& op, NodePtr left, NodePtr right) {
          return MakeLogical(false, std::move(left), std::move(right), op.pos);
        });
  }

  Result<NodePtr> ParseAnd() {
    return LeftAssociative(
        &Parser::ParseNot, [this] { return Peek().kind == TokenKind::kAnd; },
        [](const Token& op, NodePtr left, NodePtr right) {
          return MakeLogical(true, std::move(left), std::move(right), op.pos);
        });
  }

  // Sits above the comparisons, so .NOT. A = B negates the whole comparison. It calls itself for
  // repeated .NOT., hence the depth guard.
  Result<NodePtr> ParseNot() {
    if (Peek().kind == TokenKind::kNot) {
      DepthGuard g(&depth_);
      if (g.too_deep()) return TooDeep();
      size_t pos = Take().pos;
      auto operand = ParseNot();
      if (!operand.ok()) return operand;
      return MakeNot(std::move(*operand), pos);
    }
    return ParseCompare();
  }

  Result<NodePtr> ParseCompare() {
    static const std::string_view kOps[] = {"=", "==", "!=", "<>", "#",
                                            "<", "<=", ">",  ">=", "$"};
    // Comparisons chain from the left like the other levels: 1 < 2 = .T. reads as (1 < 2) = .T.,
    // and the type check in MakeBinary decides whether a chain makes sense.
    return LeftAssociative(
        &Parser::ParseAdd,
        [this] {
          return Peek().kind == TokenKind::kSymbol &&
                 std::find(std::begin(kOps), std::end(kOps), Peek().text) !=
                     std::end(kOps);
        },
        JoinBinary);
  }

  Result<NodePtr> ParseAdd() {
    return LeftAssociative(
        &Parser::ParseMul, [this] { return IsSymbol("+") || IsSymbol("-"); },
        JoinBinary);
  }

  Result<NodePtr> ParseMul() {
    return LeftAssociative(
        &Parser::ParseUnary,
        [this] { return IsSymbol("*") || IsSymbol("/") || IsSymbol("%"); },
        JoinBinary);
  }

  Result<NodePtr> ParseUnary() {
    if (IsSymbol("-") || IsSymbol("+")) {
      DepthGuard g(&depth_);
      if (g.too_deep()) return TooDeep();
      const Token& op = Take();
      auto operand = ParseUnary();
      // Unary '+' adds no node: the operand is returned as it is, once it is known to be a number.
      // An error in the operand is passed on before its type is looked at.
      if (!operand.ok() || op.text == "+") {
        if (operand.ok() && (*operand)->type() != ValueType::kNumeric)
          return ExprError(op.pos, "unary + needs a number");
        return operand;
      }
      return MakeNegate(std::move(*operand), op.pos);
    }
    return ParsePrimary();
  }

  Result<NodePtr> ParsePrimary() {
    const Token& t = Take();
    Value v;
    switch (t.kind) {
      case TokenKind::kNumber: {
        uint8_t decimals = uint8_t(std::min(t.decimals, 30));
        size_t int_digits = 1;
        // Counts the digits before the point by dividing. The limit of 40 also ends the loop for
        // an infinite value, which division never brings below 10. For 1234.5 this gives 4 digits,
        // so the width is max(10, 5) plus 2 for the point and one decimal, 12 in all.
        for (double a = t.number; a >= 10 && int_digits < 40; a /= 10)
          ++int_digits;
        size_t width = std::max<size_t>(10, int_digits + 1) +
                       (decimals ? decimals + 1 : 0);
        v.SetNumeric(t.number, uint8_t(std::min<size_t>(width, 255)), decimals);
        return MakeLiteral(std::move(v));
      }
      case TokenKind::kString:
        v.SetChar();
        v.str = t.text;
        return MakeLiteral(std::move(v));
      case TokenKind::kTrue:
      case TokenKind::kFalse:
        v.SetLogical(t.kind == TokenKind::kTrue);
        return MakeLiteral(std::move(v));
      case TokenKind::kIdent:
        return ParseName(t);
      case TokenKind::kSymbol:
        if (t.text == "(") {
          // The inner node is returned without a wrapper, so (NAME) = "x" gives the same tree as
          // NAME = "x".
          auto inner = ParseOr();
          if (!inner.ok()) return inner;
          if (!IsSymbol(")")) return ExprError(Peek().pos, "')' expected");
          Take();
          return inner;
        }
        break;
      default:
        break;
    }
    return ExprError(t.pos, "unexpected '" + Describe(t) + "'");
  }

  // The name is already taken, so the next token decides: "(" makes it a function, anything else a
  // field.
  Result<NodePtr> ParseName(const Token& name) {
    if (IsSymbol("(")) {
      Take();
      std::vector<NodePtr> args;
      if (!IsSymbol(")")) {
        while (true) {
          // An argument is required after each comma: F(1,) fails on the ")". An empty list, as in
          // F(), passes no arguments to MakeFunction.
          auto arg = ParseOr();
          if (!arg.ok()) return arg;
          args.push_back(std::move(*arg));
          if (IsSymbol(",")) {
            Take();
            continue;
          }
          break;
        }
      }
      if (!IsSymbol(")")) return ExprError(Peek().pos, "')' expected");
      Take();
      return MakeFunction(name.text, std::move(args), name.pos);
    }
    const Token* field = &name;
    if (IsSymbol("->")) {  // alias->field: the alias names this table
      Take();
      if (Peek().kind != TokenKind::kIdent)
        return ExprError(Peek().pos, "field name expected after ->");
      field = &Take();
    }
    // Without a layout every field name is unknown, while expressions that use no fields still
    // compile.
    int index = layout_ ? layout_->FindField(field->text) : -1;
    if (index < 0) return ExprError(field->pos, "unknown field " + field->text);
    const FieldDef& f = layout_->fields[size_t(index)];
    // Refused here because MakeFieldRef would take a memo field for a character field.
    if (f.type == 'M')
      return ExprError(field->pos, "memo field " + f.name + " cannot be used");
    return MakeFieldRef(f);
  }

  const std::vector<Token>& t_;
  const DbfLayout* layout_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

Result<Expression> Expression::Compile(std::string_view text,
                                       const DbfLayout* layout) {
  auto tokens = Tokenize(text);
  if (!tokens.ok()) return tokens.status();
  // The parser refers to the local tokens, which live until the parse is done. Literal and field
  // nodes copy what they need from them and from the layout.
  Parser parser(*tokens, layout);
  auto root = parser.ParseAll();
  if (!root.ok()) return root.status();
  return Expression(std::string(text), std::move(*root));
}

}  // namespace pamiro::engine
