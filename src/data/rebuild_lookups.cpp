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

#include "data/type_filter.h"

namespace pamiro::data {
namespace {

std::string Value(engine::TTable& ledger, const char* field) {
  return TrimTrailingControls(ledger.FieldByName(field).AsString());
}

// Seeks `value` in the connection's order; true when the row found holds it
// exactly in `field`.
bool Holds(Connection& c, const char* field, const std::string& value) {
  c.table.First();
  return c.apollo.Seek(value) && c.table.FieldByName(field).AsString() == value;
}

void AppendRow(
    Connection& c,
    std::initializer_list<std::pair<const char*, std::string>> values) {
  c.table.Append();
  for (const auto& [field, value] : values)
    c.table.FieldByName(field).SetAsString(value);
  c.table.Post();
}

}  // namespace

std::string TrimTrailingControls(std::string value) {
  while (!value.empty() && static_cast<unsigned char>(value.back()) <= 32)
    value.pop_back();
  return value;
}

void RebuildLookups(DataConnections& c) {
  const std::optional<double> min =
      c.ledger.table.FieldByName("min").AsVariant();
  const std::optional<double> mout =
      c.ledger.table.FieldByName("mout").AsVariant();
  const bool income = min && mout && *min - *mout >= 0;

  const std::string georae = Value(c.ledger.table, "georae");
  const std::string type = Value(c.ledger.table, "type");
  const std::string cont = Value(c.ledger.table, "cont");
  const std::string state = Value(c.ledger.table, "state");
  const std::string who = Value(c.ledger.table, "who");

  struct Simple {
    Connection& connection;
    const char* field;
    const std::string& value;
  } simple[] = {{c.georae, "georae", georae},
                {c.who, "who", who},
                {c.state, "state", state}};
  for (Simple& s : simple) {
    if (!s.value.empty() && !Holds(s.connection, s.field, s.value)) {
      AppendRow(s.connection, {{s.field, s.value}});
    }
  }

  if (!type.empty()) {
    if (Holds(c.type, "type", type)) {
      c.cont.apollo.Query(TypeFilterExpression(type));
      if (!Holds(c.cont, "cont", cont))
        AppendRow(c.cont, {{"cont", cont}, {"type", type}});
    } else {
      AppendRow(c.type, {{"type", type}, {"inout", income ? "I" : "O"}});
      AppendRow(c.cont, {{"cont", cont}, {"type", type}});
    }
  } else if (!Holds(c.cont, "cont", cont)) {
    AppendRow(c.cont, {{"cont", cont}});
  }
}

}  // namespace pamiro::data
