// The lookup rebuild over a ledger: one table of ledger records (in date order)
// and the lookup rows they must leave behind, then the filter's exactness with
// types that hold every kind of string delimiter.
#include <gtest/gtest.h>

#include "data/aux_tables.h"
#include "data/prepare_indexes.h"
#include "data/rebuild_lookups.h"
#include "engine/components/tapollo_env.h"
#include "support/connections_fixture.h"
#include "support/settings_guard.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace pamiro::data {
namespace {

using testing::ConnectionsFixture;
using testing::LedgerRow;
using testing::ReadRows;
using testing::TempDir;
using testing::WriteLedger;

// Walks the ledger in date order through RebuildLookups, as the repair does.
void RunLookupPass(const std::string& dir, ConnectionsFixture& f) {
  engine::TApollo creator("Apollo9");
  RebuildAuxTables(platform::FileSystem::Default(), dir, creator);
  f.OpenAll();
  DataConnections c = f.Connections();
  PrepareIndexes(c, platform::FileSystem::Default(), dir);
  for (c.ledger.table.First(); !c.ledger.table.Eof(); c.ledger.table.Next())
    RebuildLookups(c);
  f.CloseAll();
}

// Deleted records hidden, as the main window sets it.
class LookupRebuild : public ::testing::Test {
 protected:
  void SetUp() override { engine::TApolloEnv().SetDeleted(true); }
  pamiro::testing::SettingsGuard settings_;
};

TEST_F(LookupRebuild, LedgerRecordsAndTheRowsTheyAdd) {
  TempDir dir;
  // Written out of date order on purpose: the pass walks in gdate order.
  std::vector<LedgerRow> ledger = {
      {"20240110", "a", "급여", "", "", "", "100",
       "100"},  // same as georae A but lower case
      {"20240101", "A", "식비", "커피", "카드", "Kim", "0",
       "5000"},  // new type, expense
      {"20240102", "A", "식비", "커피", "카드", "Kim", "0",
       "300"},  // nothing new
      {"20240111", "", "급여", "월급", "", "", "2000",
       ""},  // known type, new cont
      {"20240112", "", "급여", "커피", "", "", "",
       ""},  // same cont, other type
      {"20240113", "", "", "커피", "", "", "",
       ""},  // no type: under 급여's filter
      {"20240114", "", "", "점심", "", "", "", ""},  // no type, cont not found
      {"20240115", "", "교통", "버스", "", "", "",
       "900"},  // blank min: expense
      {"20240116", "", "", "", "", "", "",
       ""},  // all empty: "" found under 급여
      {"20240117", "B  ", "", "점심", "현금", "lee", "", "",
       true},  // deleted: passed over
      {"20240103", "B", "식비", "커피", "현금", "kim", "1",
       "1"},  // a later 식비 keeps "O"
  };
  WriteLedger(dir.path(), ledger);
  ConnectionsFixture f(dir.path());
  RunLookupPass(dir.path(), f);

  EXPECT_EQ(ReadRows(dir.path(), "georae.dbf", {"georae"}),
            (std::vector<std::string>{"A", "B", "a"}));
  EXPECT_EQ(ReadRows(dir.path(), "who.dbf", {"who"}),
            (std::vector<std::string>{"Kim", "kim"}));
  EXPECT_EQ(ReadRows(dir.path(), "state.dbf", {"state"}),
            (std::vector<std::string>{"카드", "현금"}));
  EXPECT_EQ(ReadRows(dir.path(), "type.dbf", {"type", "inout"}),
            (std::vector<std::string>{"식비|O", "급여|I", "교통|O"}));
  EXPECT_EQ(ReadRows(dir.path(), "cont.dbf", {"cont", "type"}),
            (std::vector<std::string>{"커피|식비", "|급여", "월급|급여",
                                      "커피|급여", "점심|", "버스|교통"}));
  EXPECT_TRUE(ReadRows(dir.path(), "tong.dbf", {"code"}).empty());
}

TEST_F(LookupRebuild, TypeFilterIsExactWhateverTheTypeHolds) {
  TempDir dir;
  const std::string korean = "\xBD\xC4\xBA\xF1";  // a cp949 type
  const std::vector<std::string> types = {
      "xy", "x", "a\"b", "a'b", "a[b]", "\"'[]", korean, korean + "\"'"};
  std::vector<LedgerRow> ledger;
  int day = 1;
  auto date = [&day] {
    char buf[24];
    std::snprintf(buf, sizeof buf, "202402%02d", day++);
    return std::string(buf);
  };
  // Every type first arrives with cont "c" (its type row and its cont row),
  // then every type comes again with cont "c": each must find its own row only.
  for (const auto& t : types)
    ledger.push_back({date(), "", t, "c", "", "", "", ""});
  for (const auto& t : types)
    ledger.push_back({date(), "", t, "c", "", "", "", ""});
  // "x" is met first with cont "d", after "xy" holds "d": the filter must not
  // treat "x" as a prefix of "xy".
  ledger.push_back({date(), "", "xy", "d", "", "", "", ""});
  ledger.push_back({date(), "", "x", "d", "", "", "", ""});
  WriteLedger(dir.path(), ledger);
  ConnectionsFixture f(dir.path());
  RunLookupPass(dir.path(), f);

  std::vector<std::string> expected;
  for (const auto& t : types) expected.push_back("c|" + t);
  expected.push_back("d|xy");
  expected.push_back("d|x");
  EXPECT_EQ(ReadRows(dir.path(), "cont.dbf", {"cont", "type"}), expected);
}

}  // namespace
}  // namespace pamiro::data
