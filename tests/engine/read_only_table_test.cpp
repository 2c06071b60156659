// A table whose table file or index file may not be written opens read-only as
// a whole: it is walked, ordered and sought through its index as usual, every
// change is refused with the engine's usual error, and neither file changes by
// a byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "common/error.h"
#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "engine_test_util.h"

namespace pamiro::engine {
namespace {

using pamiro::testing::ReadFile;
using pamiro::testing::TempDir;
using testing::SettingsGuard;

// t.dbf (CODE C10) with a tag CODE in t.cdx, records written out of order.
void MakeIndexedTable(const TempDir& dir,
                      const std::vector<std::string>& codes) {
  TApollo creator("Apollo9");
  ASSERT_TRUE(creator.CreateNew(dir.File("t.dbf"), kTableTypeFox, 1));
  creator.CreateField("code", "C", 10, 0);
  ASSERT_TRUE(creator.CreateExec());
  TTable table("Table1");
  TDataSource source(&table, false);
  TApollo apollo("Apollo1", &source);
  table.SetDatabaseName(dir.path());
  table.SetTableName("t.dbf");
  table.Open();
  ASSERT_GT(apollo.IndexTag("", "CODE", "code", 0, false, ""), 0);
  for (const std::string& code : codes) {
    table.Append();
    table.FieldByName("code").SetAsString(code);
    table.Post();
  }
  table.Close();
}

// The text of the error `f` raises, or "no error".
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

struct ReadOnlyCase {
  const char* what;
  std::vector<const char*> read_only;  // files made read-only
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.what; }

class ReadOnlyTable : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyTable, OpensReadOnlyWalksSeeksAndRefusesEveryChange) {
  SettingsGuard settings(true);
  TempDir dir;
  MakeIndexedTable(dir, {"pear", "apple", "fig", "banana"});
  for (const char* name : GetParam().read_only)
    chmod(dir.File(name).c_str(), 0444);
  const std::string dbf_before = ReadFile(dir.File("t.dbf"));
  const std::string cdx_before = ReadFile(dir.File("t.cdx"));

  TTable table("Table1");
  TDataSource source(&table, false);
  TApollo apollo("Apollo1", &source);
  table.SetDatabaseName(dir.path());
  table.SetTableName("T.DBF");
  ASSERT_EQ(ErrorOf([&] { table.Open(); }), "no error");
  ASSERT_TRUE(table.Active());
  EXPECT_TRUE(table.work_area()->read_only());

  // Walked in the tag's order.
  ASSERT_EQ(apollo.SetOrder(apollo.TagArea("code")), 1);
  std::vector<std::string> walked;
  for (table.First(); !table.Eof(); table.Next())
    walked.push_back(table.FieldByName("code").AsString());
  EXPECT_EQ(walked,
            (std::vector<std::string>{"apple", "banana", "fig", "pear"}));
  // Sought through the index.
  EXPECT_TRUE(apollo.Seek("fig"));
  EXPECT_EQ(table.FieldByName("code").AsString(), "fig");
  EXPECT_EQ(table.work_area()->recno(), 3u);
  EXPECT_FALSE(apollo.Seek("grape"));
  EXPECT_TRUE(table.Eof());

  // Every change is refused as the engine refuses a write.
  table.Append();
  table.FieldByName("code").SetAsString("kiwi");
  EXPECT_EQ(ErrorOf([&] { table.Post(); }).rfind("IDAPI Error : 10025", 0), 0u);
  EXPECT_EQ(ErrorOf([&] {
              apollo.IndexTag("", "CODE2", "code", 0, true, "");
            }).rfind("IDAPI Error : 10028", 0),
            0u);
  EXPECT_EQ(ErrorOf([&] { table.Close(); }), "no error");

  EXPECT_TRUE(ReadFile(dir.File("t.dbf")) == dbf_before);
  EXPECT_TRUE(ReadFile(dir.File("t.cdx")) == cdx_before);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"t.cdx", "t.dbf"}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadOnlyTable,
    ::testing::Values(ReadOnlyCase{"index", {"t.cdx"}},
                      ReadOnlyCase{"table", {"t.dbf"}},
                      ReadOnlyCase{"both", {"t.dbf", "t.cdx"}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace pamiro::engine
