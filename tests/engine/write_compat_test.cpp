// What our engine writes must read in other engines: tables created and
// filled through the components (tags open during the appends) are read back
// by an independent DBF reader, and every index file passes the independent
// structural checker, which also checks each record's key against its
// expression.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "engine_test_util.h"
#include "support/run_python.h"

namespace pamiro::engine {
namespace {

using pamiro::testing::TempDir;

using pamiro::testing::RunPython;

// A script of tests/tools with its arguments, as RunPython takes them.
std::string Tool(const std::string& script, const std::string& args) {
  return "'" + std::string(PAMIRO_TOOLS) + "/" + script + "' " + args;
}

TEST(WriteCompat, ALedgerAndALookupTableReadInOtherReaders) {
  testing::SettingsGuard settings(true);
  TempDir dir;
  TApollo creator("Apollo9");
  ASSERT_TRUE(creator.CreateNew(dir.File("main.dbf"), kTableTypeFox, 8));
  for (auto [name, type, width] :
       std::vector<std::tuple<const char*, const char*, int>>{
           {"gdate", "D", 8},
           {"georae", "C", 30},
           {"type", "C", 30},
           {"cont", "C", 40},
           {"state", "C", 30},
           {"who", "C", 30},
           {"min", "N", 15},
           {"mout", "N", 15}})
    creator.CreateField(name, type, width, 0);
  ASSERT_TRUE(creator.CreateExec());

  TTable table("Table1");
  TDataSource source(&table, false);
  TApollo apollo("Apollo1", &source);
  table.SetDatabaseName(dir.path());
  table.SetTableName("MAIN.DBF");
  table.Open();
  // Tags first, on the empty table; then records appended with all five open.
  for (auto [tag, expr] : std::vector<std::pair<const char*, const char*>>{
           {"gdate", "gdate"},
           {"georae", "georae+dtos(gdate)"},
           {"type", "type+cont+dtos(gdate)"},
           {"state", "state+dtos(gdate)"},
           {"who", "who+dtos(gdate)"}})
    ASSERT_GT(apollo.IndexTag("", tag, expr, 0, false, ""), 0);
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string date =
        i % 97 == 0
            ? ""
            : std::to_string(20200101 + (i * 37) % 28 + 100 * ((i * 7) % 12));
    const std::string georae =
        i % 50 == 0 ? "" : "shop" + std::to_string(i % 173);
    const std::string min = i % 3 == 0 ? std::to_string(i * 1000) : "";
    const std::string mout = std::to_string((i * 7919) % 100000 - 5000);
    table.Append();
    table.FieldByName("gdate").SetAsString(date);
    table.FieldByName("georae").SetAsString(georae);
    table.FieldByName("type").SetAsString("type" + std::to_string(i % 11));
    table.FieldByName("cont").SetAsString("cont" + std::to_string(i % 29));
    table.FieldByName("state").SetAsString(i % 5 ? "card" : "");
    table.FieldByName("who").SetAsString("who" + std::to_string(i % 3));
    table.FieldByName("min").SetAsString(min);
    table.FieldByName("mout").SetAsString(mout);
    table.Post();
    std::string d = date.empty() ? ""
                                 : date.substr(0, 4) + "-" + date.substr(4, 2) +
                                       "-" + date.substr(6, 2);
    expected += d + "|" + georae + "|type" + std::to_string(i % 11) + "|cont" +
                std::to_string(i % 29) + "|" + (i % 5 ? "card" : "") + "|who" +
                std::to_string(i % 3) + "|" + (min.empty() ? "" : min) + "|" +
                mout + "\n";
  }
  // The appended records are found through the tags at once.
  apollo.SetOrder(apollo.TagArea("georae"));
  EXPECT_TRUE(apollo.Seek("shop172"));
  EXPECT_EQ(table.FieldByName("georae").AsString(), "shop172");
  table.Close();
  pamiro::testing::WriteFile(dir.File("expected.txt"), expected);

  EXPECT_EQ(RunPython(Tool("read_with_dbf.py", dir.File("main.dbf") + " " +
                                                   dir.File("expected.txt"))),
            0);
  EXPECT_EQ(RunPython(Tool("cdx_check.py",
                           dir.File("main.dbf") + " " + dir.File("main.cdx"))),
            0);

  // A lookup table whose tag is built over existing records, then grows.
  ASSERT_TRUE(creator.CreateNew(dir.File("georae.dbf"), kTableTypeFox, 2));
  creator.CreateField("georae", "C", 30, 0);
  creator.CreateField("chck", "C", 1, 2);
  ASSERT_TRUE(creator.CreateExec());
  TTable lookup("Table2");
  TDataSource lookup_source(&lookup, false);
  TApollo lookup_apollo("Apollo2", &lookup_source);
  lookup.SetDatabaseName(dir.path());
  lookup.SetTableName("GEORAE.DBF");
  lookup.Open();
  std::string lookup_expected;
  for (int i = 0; i < 700; ++i) {
    if (i == 300) {
      ASSERT_EQ(lookup_apollo.IndexTag("", "georae", "georae", 0, false, ""),
                1);
    }
    lookup.Append();
    const std::string v = "\xb0\xa1" + std::to_string((i * 7) % 700);
    lookup.FieldByName("georae").SetAsString(v);
    lookup.Post();
    lookup_expected += std::string("\xea\xb0\x80") +
                       std::to_string((i * 7) % 700) +
                       "|\n";  // UTF-8 as the reader decodes cp949
  }
  lookup.Close();
  pamiro::testing::WriteFile(dir.File("lookup.txt"), lookup_expected);
  EXPECT_EQ(RunPython(Tool("read_with_dbf.py", dir.File("georae.dbf") + " " +
                                                   dir.File("lookup.txt"))),
            0);
  EXPECT_EQ(RunPython(Tool("cdx_check.py", dir.File("georae.dbf") + " " +
                                               dir.File("georae.cdx"))),
            0);
}

}  // namespace
}  // namespace pamiro::engine
