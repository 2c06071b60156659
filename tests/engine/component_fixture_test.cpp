// The reference tables through the components, as the tool uses them: every
// tag walked in order with deleted records shown and hidden, the reference
// seeks, field values, the ledgers' sums and blank dates.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "common/error.h"
#include "engine/components/tapollo.h"
#include "engine/components/tapollo_env.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "engine_test_util.h"
#include "platform/path.h"

namespace pamiro::engine {
namespace {

using pamiro::testing::JsonValue;
using pamiro::testing::TempDir;
using testing::CopyFixture;
using testing::Expected;
using testing::FromHex;
using testing::SettingsGuard;

struct Connection {
  explicit Connection(const std::string& path)
      : table("Table1"), source(&table, false), apollo("Apollo1", &source) {
    size_t slash = platform::LastSeparator(path);
    table.SetDatabaseName(path.substr(0, slash));
    table.SetTableName(path.substr(slash + 1));
    table.Open();
  }
  TTable table;
  TDataSource source;
  TApollo apollo;
};

std::vector<uint32_t> Walk(TTable& t, TApollo& a,
                           std::vector<std::string>* first_field = nullptr) {
  std::vector<uint32_t> out;
  t.First();
  while (!t.Eof() && out.size() < 100000) {
    out.push_back(t.work_area()->recno());
    if (first_field) first_field->push_back(a.PaddedString(a.FieldName(1)));
    t.Next();
  }
  return out;
}

class FixtureTable : public ::testing::TestWithParam<std::string> {
 protected:
  const JsonValue& facts() const { return Expected()["tables"][GetParam()]; }
  TempDir dir_;
};

TEST_P(FixtureTable, EveryTagWalksInReferenceOrderWithDeletedShownAndHidden) {
  if (!facts().has("tags")) GTEST_SKIP() << "no index";
  Connection c(CopyFixture(dir_, GetParam()));
  std::set<uint32_t> deleted;
  for (const auto& d : facts()["deleted"].items)
    deleted.insert(uint32_t(d.number));
  for (const auto& [name, tag] : facts()["tags"].members) {
    SCOPED_TRACE(name);
    const int16_t n = c.apollo.TagArea(name);
    ASSERT_GT(n, 0);
    ASSERT_EQ(c.apollo.SetOrder(n), n);
    EXPECT_EQ(c.table.IndexName(), name);
    std::vector<uint32_t> want;
    for (const auto& r : tag["order"].items) want.push_back(uint32_t(r.number));
    {
      SettingsGuard shown(false);
      EXPECT_EQ(Walk(c.table, c.apollo), want);
    }
    {
      SettingsGuard hidden(true);
      std::vector<uint32_t> visible;
      for (uint32_t r : want)
        if (!deleted.count(r)) visible.push_back(r);
      EXPECT_EQ(Walk(c.table, c.apollo), visible);
      // Last: the last visible record of the order, Eof set.
      c.table.Last();
      EXPECT_TRUE(c.table.Eof());
      if (!visible.empty()) {
        EXPECT_EQ(c.table.work_area()->recno(), visible.back());
      }
    }
  }
  // Record order.
  SettingsGuard hidden(true);
  c.apollo.SetOrder(0);
  std::vector<uint32_t> want;
  for (uint32_t r = 1; r <= uint32_t(facts()["reccount"].number); ++r)
    if (!deleted.count(r)) want.push_back(r);
  EXPECT_EQ(Walk(c.table, c.apollo), want);
}

TEST_P(FixtureTable, SeeksAsTheReference) {
  if (!facts().has("seeks")) GTEST_SKIP() << "no seeks";
  SettingsGuard shown(false);  // the reference seeks see deleted records
  Connection c(CopyFixture(dir_, GetParam()));
  for (const auto& s : facts()["seeks"].items) {
    if (s["softseek"].boolean) continue;  // the components never seek softly
    const std::string tag = s["tag"].text;
    const auto& tag_facts = facts()["tags"][tag];
    const std::string key = tag_facts["key_type"].text == "C"
                                ? FromHex(s["key"].text)
                                : s["key"].text;
    SCOPED_TRACE(tag + " '" + s["key"].text + "'");
    c.apollo.SetOrder(c.apollo.TagArea(tag));
    const bool found = c.apollo.Seek(key);
    EXPECT_EQ(found, s["found"].boolean);
    EXPECT_EQ(c.table.Eof(), !found);
    if (found) {
      EXPECT_EQ(c.table.work_area()->recno(), uint32_t(s["recno"].number));
    } else {
      // Not found: the last record of the order (as navigated) is current.
      EXPECT_EQ(c.table.work_area()->recno(),
                uint32_t(tag_facts["order"].items.back().number));
    }
  }
}

TEST_P(FixtureTable, FieldValuesAsStoredAndAsNumbers) {
  SettingsGuard shown(false);
  TApolloEnv env;  // as at start-up: dates read as yyyy.mm.dd
  env.SetCentury(true);
  env.SetDateFormat(TDateFormat::dfAnsi);
  Connection c(CopyFixture(dir_, GetParam()));
  const auto& fields = facts()["fields"].items;
  EXPECT_EQ(c.apollo.Count(), int32_t(facts()["reccount"].number));
  EXPECT_EQ(c.apollo.FieldCount(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(c.apollo.FieldName(int(i + 1)), fields[i][0].text);
    EXPECT_EQ(c.apollo.FieldType(fields[i][0].text), fields[i][1].text);
  }
  c.apollo.SetOrder(0);
  std::map<uint32_t, const JsonValue*> records;
  for (const auto& r : facts()["records"].items)
    records[uint32_t(r[0].number)] = &r;
  c.table.First();
  while (!c.table.Eof()) {
    auto it = records.find(c.table.work_area()->recno());
    if (it != records.end()) {
      const JsonValue& values = (*it->second)[2];
      for (size_t i = 0; i < fields.size(); ++i) {
        const std::string name = fields[i][0].text;
        const char type = fields[i][1].text[0];
        TField& f = c.table.FieldByName(name);
        SCOPED_TRACE(name + " of record " + std::to_string(it->first));
        if (type == 'C') {
          std::string stored = FromHex(values[i].text);
          EXPECT_EQ(c.apollo.PaddedString(name), stored);
          stored.erase(stored.find_last_not_of(' ') + 1);
          EXPECT_EQ(f.AsString(), stored);
        } else if (type == 'N') {
          ASSERT_TRUE(f.AsVariant().has_value());
          EXPECT_DOUBLE_EQ(*f.AsVariant(), std::stod(values[i].text));
        } else if (type == 'D') {
          std::string want = values[i].text;
          if (want == "        ") {
            EXPECT_EQ(f.AsString(), "");
          } else {
            EXPECT_EQ(f.AsString(), want.substr(0, 4) + "." +
                                        want.substr(4, 2) + "." +
                                        want.substr(6, 2));
          }
        }
      }
    }
    c.table.Next();
  }
}

TEST_P(FixtureTable, LedgerSumsAndBlankDates) {
  if (!facts().has("sum_min")) GTEST_SKIP() << "not a ledger";
  SettingsGuard shown(false);
  Connection c(CopyFixture(dir_, GetParam()));
  double sum_min = 0, sum_mout = 0;
  int blank_dates = 0;
  c.table.First();
  while (!c.table.Eof()) {
    sum_min += c.table.FieldByName("min").AsVariant().value_or(0);
    sum_mout += c.table.FieldByName("MOUT").AsVariant().value_or(0);
    if (c.table.FieldByName("gdate").AsString().empty()) ++blank_dates;
    c.table.Next();
  }
  auto number = [](const JsonValue& v) {
    return v.kind == JsonValue::Kind::kString ? std::stod(v.text) : v.number;
  };
  EXPECT_EQ(sum_min, number(facts()["sum_min"]));
  EXPECT_EQ(sum_mout, number(facts()["sum_mout"]));
  EXPECT_EQ(blank_dates, int(facts()["blank_dates"].number));
}

INSTANTIATE_TEST_SUITE_P(References, FixtureTable,
                         ::testing::Values("xbase/ledger-small.dbf",
                                           "xbase/ledger-large.dbf",
                                           "xbase/ledger-inc.dbf",
                                           "xbase/georae.dbf", "xbase/tong.dbf",
                                           "xbase/keys.dbf", "xbase/wide.dbf",
                                           "crypt/ledger-plain.dbf"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace pamiro::engine
