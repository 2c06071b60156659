// RebuildLookups, in steps:
//  1. The income flag: min - mout >= 0; a blank amount gives no value, and no
//     value counts as below 0.
//  2. The georae, type, cont, state and who values, trimmed.
//  3. georae, who, state: when not empty, First and Seek on the table of the
//     same name; a row whose key field equals the value byte for byte means the
//     value is there; otherwise a row is appended.
//  4. type and cont: a type found in type.dbf sets the cont connection's type
//     filter and the cont is sought under it; a new type is appended with "I"
//     or "O" together with its cont row (even an empty cont); without a type
//     the cont is sought under whatever filter is in force.
// The type filter is the only state that outlives a call: it is never removed.
#include "data/rebuild_lookups.h"

#include <optional>
#include <string_view>
#include <utility>

#include "data/type_filter.h"

namespace pamiro::data {
namespace {

std::string_view TrimmedView(std::string_view value) {
  while (!value.empty() && static_cast<unsigned char>(value.back()) <= 32)
    value.remove_suffix(1);
  return value;
}

// A ledger value, trimmed: a view of the ledger's record when the field's text
// is its stored bytes (the ledger does not move while the lookups are
// rebuilt), else AsString's text kept here.
class LedgerValue {
 public:
  LedgerValue(engine::TTable& ledger, std::string_view field) {
    engine::TField& f = ledger.FieldByName(field);
    if (std::optional<std::string_view> stored = f.StoredText()) {
      view_ = TrimmedView(*stored);
    } else {
      own_ = TrimTrailingControls(f.AsString());
      view_ = own_;
    }
  }
  LedgerValue(const LedgerValue&) = delete;
  LedgerValue& operator=(const LedgerValue&) = delete;

  std::string_view view() const { return view_; }
  bool empty() const { return view_.empty(); }

 private:
  std::string own_;
  std::string_view view_;
};

// Whether the field of the current row reads as `value` (AsString's text).
bool FieldEquals(engine::TTable& table, std::string_view field,
                 std::string_view value) {
  engine::TField& f = table.FieldByName(field);
  if (std::optional<std::string_view> stored = f.StoredText())
    return *stored == value;
  return f.AsString() == value;
}

// Seeks `value` in the connection's order; true when the row found holds it
// exactly in `field`.
bool Holds(Connection& c, std::string_view field, std::string_view value) {
  c.table.First();
  return c.apollo.Seek(value) && FieldEquals(c.table, field, value);
}

void AppendRow(
    Connection& c,
    std::initializer_list<std::pair<std::string_view, std::string_view>>
        values) {
  c.table.Append();
  for (const auto& [field, value] : values)
    c.table.FieldByName(field).SetAsString(value);
  c.table.Post();
}

// Sets the type filter of `type` on the cont connection, its text made on the
// stack (a type that needs more room has it made on the heap).
void SetTypeFilter(engine::TApollo& cont, std::string_view type) {
  char text[256];
  const size_t length = WriteTypeFilterExpression(type, text, sizeof text);
  if (length <= sizeof text) {
    cont.Query(std::string_view(text, length));
  } else {
    cont.Query(TypeFilterExpression(type));
  }
}

}  // namespace

std::string TrimTrailingControls(std::string value) {
  value.resize(TrimmedView(value).size());
  return value;
}

void RebuildLookups(DataConnections& c) {
  const std::optional<double> min =
      c.ledger.table.FieldByName("min").AsVariant();
  const std::optional<double> mout =
      c.ledger.table.FieldByName("mout").AsVariant();
  const bool income = min && mout && *min - *mout >= 0;

  const LedgerValue georae(c.ledger.table, "georae");
  const LedgerValue type(c.ledger.table, "type");
  const LedgerValue cont(c.ledger.table, "cont");
  const LedgerValue state(c.ledger.table, "state");
  const LedgerValue who(c.ledger.table, "who");

  struct Simple {
    Connection& connection;
    std::string_view field;
    const LedgerValue& value;
  } simple[] = {{c.georae, "georae", georae},
                {c.who, "who", who},
                {c.state, "state", state}};
  for (Simple& s : simple) {
    if (!s.value.empty() && !Holds(s.connection, s.field, s.value.view())) {
      AppendRow(s.connection, {{s.field, s.value.view()}});
    }
  }

  if (!type.empty()) {
    if (Holds(c.type, "type", type.view())) {
      SetTypeFilter(c.cont.apollo, type.view());
      if (!Holds(c.cont, "cont", cont.view()))
        AppendRow(c.cont, {{"cont", cont.view()}, {"type", type.view()}});
    } else {
      AppendRow(c.type, {{"type", type.view()}, {"inout", income ? "I" : "O"}});
      AppendRow(c.cont, {{"cont", cont.view()}, {"type", type.view()}});
    }
  } else if (!Holds(c.cont, "cont", cont.view())) {
    AppendRow(c.cont, {{"cont", cont.view()}});
  }
}

}  // namespace pamiro::data
