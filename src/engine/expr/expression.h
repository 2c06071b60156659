// A compiled xBase expression (index keys, FOR conditions, filters): parsed
// once into a typed tree against the fields of one table, then evaluated on
// record buffers. Grammar, loosest first:
//   or   := and { .OR. and }
//   and  := not { .AND. not }
//   not  := ( .NOT. | ! ) not | cmp          (binds looser than comparisons)
//   cmp  := add { ( = == != <> # < <= > >= $ ) add }
//   add  := mul { ( + | - ) mul }
//   mul  := unary { ( * | / | % ) unary }
//   unary:= ( - | + ) unary | primary
//   primary := number | string | .T. | .F. | ( or ) | name ( args ) | [alias
//   ->] field
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"
#include "engine/dbf/field_def.h"
#include "engine/expr/node.h"
#include "engine/expr/value.h"

namespace pamiro::engine {

class Expression {
 public:
  // Compiles `text` against the fields of `layout` (nullptr: an expression
  // without fields). InvalidArgument "expression error at position N: …" for
  // text that does not parse, an unknown field or function, or mismatched
  // types.
  static Result<Expression> Compile(std::string_view text,
                                    const DbfLayout* layout);

  Expression(Expression&&) = default;
  Expression& operator=(Expression&&) = default;

  ValueType type() const { return root_->type(); }
  // The field this expression merely names (a character, numeric, date or
  // logical field, as it is), when it is just that.
  bool IsField(uint32_t* offset, uint16_t* width) const {
    return root_->field(offset, width);
  }
  // The byte comparison this expression amounts to, when it compares a
  // (trimmed) character field with a text literal.
  std::optional<FieldComparison> AsFieldComparison() const {
    return MatchFieldComparison(*root_);
  }
  std::optional<FieldConcatenation> AsFieldConcatenation() const {
    return MatchFieldConcatenation(*root_);
  }
  const std::string& text() const { return text_; }

  // The value on one record; the reference stays valid until the next call.
  // A character result is owned (str), whatever the tree borrowed on the way.
  const Value& Evaluate(const EvalContext& ctx) {
    root_->Eval(ctx, &result_);
    result_.Own();
    return result_;
  }
  // The value as the tree gives it: a character result may borrow from the
  // record buffer or the tree (Value::text()), valid while both are.
  const Value& EvaluateInPlace(const EvalContext& ctx) {
    root_->Eval(ctx, &result_);
    return result_;
  }
  // REQUIRES: type() == ValueType::kLogical.
  bool Test(const EvalContext& ctx) {
    root_->Eval(ctx, &result_);
    return result_.logical;
  }

 private:
  Expression(std::string text, NodePtr root)
      : text_(std::move(text)), root_(std::move(root)) {}
  std::string text_;
  NodePtr root_;
  Value result_;
};

}  // namespace pamiro::engine
