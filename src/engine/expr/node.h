// The compiled form of an expression: a tree of typed nodes. Types are checked
// when the tree is built, so evaluation cannot fail; each node reuses its own
// scratch values, so a warm tree evaluates without allocating.
// Not thread-safe: a tree belongs to one table.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "engine/dbf/field_def.h"
#include "engine/expr/value.h"

namespace pamiro::engine {

class Node {
 public:
  explicit Node(ValueType type) : type_(type) {}
  virtual ~Node() = default;
  ValueType type() const { return type_; }
  // Evaluates into *out, reusing its buffers.
  virtual void Eval(const EvalContext& ctx, Value* out) = 0;
  // True for a literal: its value does not depend on the record.
  virtual bool constant() const { return false; }
  // A literal's value, or nullptr.
  virtual const Value* literal() const { return nullptr; }
  // For a reference to a field: its place in the record; false otherwise.
  virtual bool field(uint32_t* /*offset*/, uint16_t* /*width*/) const {
    return false;
  }

 private:
  ValueType type_;
};
using NodePtr = std::unique_ptr<Node>;

// An operator or function applied to argument nodes through a plain function.
class CallNode final : public Node {
 public:
  using Fn = void (*)(CallNode& self, const EvalContext& ctx, Value* out);
  // `name`: the function's upper-case name, or nullptr for an operator.
  CallNode(ValueType type, Fn fn, std::vector<NodePtr> args, int op = 0,
           const char* name = nullptr)
      : Node(type),
        fn_(fn),
        args_(std::move(args)),
        scratch_(args_.size()),
        op_(op),
        name_(name) {}
  void Eval(const EvalContext& ctx, Value* out) override {
    fn_(*this, ctx, out);
  }

  Fn fn() const { return fn_; }
  const char* name() const { return name_; }
  const Node& arg(size_t i) const { return *args_[i]; }
  size_t arg_count() const { return args_.size(); }
  // Evaluates argument i into this node's scratch value for it.
  const Value& Arg(size_t i, const EvalContext& ctx) {
    args_[i]->Eval(ctx, &scratch_[i]);
    return scratch_[i];
  }
  int op() const { return op_; }

 private:
  Fn fn_;
  std::vector<NodePtr> args_;
  std::vector<Value> scratch_;
  int op_;
  const char* name_;
};

NodePtr MakeLiteral(Value v);
// REQUIRES: field.type is one of C N F D L.
NodePtr MakeFieldRef(const FieldDef& field);

// Operators. `pos` (1-based) names the operator in error messages.
Result<NodePtr> MakeBinary(std::string_view op, NodePtr a, NodePtr b,
                           size_t pos);
Result<NodePtr> MakeNegate(NodePtr a, size_t pos);
Result<NodePtr> MakeNot(NodePtr a, size_t pos);
Result<NodePtr> MakeLogical(bool is_and, NodePtr a, NodePtr b, size_t pos);
// Built-in functions by upper-case name.
Result<NodePtr> MakeFunction(const std::string& name, std::vector<NodePtr> args,
                             size_t pos);

// String comparison of the '=' family (SET EXACT OFF or ON): -1, 0 or 1.
int CompareStrings(std::string_view a, std::string_view b, bool exact);

// A logical expression that compares one character field, trimmed of its
// trailing blanks or not, with a text literal: the filter the lookups set.
// It tests a record by comparing bytes in place, with the results of the
// general evaluator.
struct FieldComparison {
  enum class Op { kExactEqual, kEqual, kNotEqual };
  uint32_t offset = 0;
  uint16_t width = 0;
  bool trim = false;       // TRIM() / RTRIM() of the field
  bool field_left = true;  // the field is the left operand
  Op op = Op::kExactEqual;
  std::string literal;

  // On the field's raw bytes (width of them).
  bool TestField(std::string_view raw, bool exact) const;
  bool Test(const char* record, bool exact) const {
    return TestField({record + offset, width}, exact);
  }
};
// The comparison `root` makes, when it has that shape.
std::optional<FieldComparison> MatchFieldComparison(const Node& root);

// A character expression that joins character fields and DTOS() of date
// fields with '+' (or is one such part alone): the shape of most tag keys. Its
// value is the parts' bytes one after the other, as the evaluator gives it.
struct FieldConcatenation {
  struct Part {
    uint32_t offset = 0;
    uint16_t width = 0;
    bool dtos = false;  // DTOS() of a date field, else a character field
  };
  std::vector<Part> parts;

  // The value on `record`, cut or padded with blanks to `length` bytes.
  void Write(const char* record, char* out, size_t length) const;
};
// The concatenation `root` makes, when it has that shape.
std::optional<FieldConcatenation> MatchFieldConcatenation(const Node& root);

Status ExprError(size_t pos, const std::string& what);

}  // namespace pamiro::engine
