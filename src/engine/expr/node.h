// The compiled form of an expression: a tree of typed nodes. Types are checked
// when the tree is built, so evaluation cannot fail; each node reuses its own
// scratch values, so a warm tree evaluates without allocating.
// Not thread-safe: a tree belongs to one table.
#pragma once

#include <memory>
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

 private:
  ValueType type_;
};
using NodePtr = std::unique_ptr<Node>;

// An operator or function applied to argument nodes through a plain function.
class CallNode final : public Node {
 public:
  using Fn = void (*)(CallNode& self, const EvalContext& ctx, Value* out);
  CallNode(ValueType type, Fn fn, std::vector<NodePtr> args, int op = 0)
      : Node(type), fn_(fn), args_(std::move(args)), scratch_(args_.size()), op_(op) {}
  void Eval(const EvalContext& ctx, Value* out) override { fn_(*this, ctx, out); }

  size_t arg_count() const { return args_.size(); }
  ValueType arg_type(size_t i) const { return args_[i]->type(); }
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
};

NodePtr MakeLiteral(Value v);
// REQUIRES: field.type is one of C N F D L.
NodePtr MakeFieldRef(const FieldDef& field);

// Operators. `pos` (1-based) names the operator in error messages.
Result<NodePtr> MakeBinary(std::string_view op, NodePtr a, NodePtr b, size_t pos);
Result<NodePtr> MakeNegate(NodePtr a, size_t pos);
Result<NodePtr> MakeNot(NodePtr a, size_t pos);
Result<NodePtr> MakeLogical(bool is_and, NodePtr a, NodePtr b, size_t pos);
// Built-in functions by upper-case name.
Result<NodePtr> MakeFunction(const std::string& name, std::vector<NodePtr> args, size_t pos);

// String comparison of the '=' family (SET EXACT OFF or ON): -1, 0 or 1.
int CompareStrings(std::string_view a, std::string_view b, bool exact);

Status ExprError(size_t pos, const std::string& what);

}  // namespace pamiro::engine
