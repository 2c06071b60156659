// The components' contract at its edges: field text rules, seeks that miss,
// missing tags, filters set while closed, failed opens, state errors with
// their exact texts, the 255-byte limit, and appends with open tags.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/detail_log.h"
#include "common/error.h"
#include "engine/components/engine_error.h"
#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "engine_test_util.h"
#include "platform/path.h"

namespace pamiro::engine {
namespace {

using pamiro::testing::ReadFile;
using pamiro::testing::TempDir;
using testing::SettingsGuard;

// A table made through the components: CODE C30, N N15, then opened.
class Made : public ::testing::Test {
 protected:
  void SetUp() override {
    TApollo creator("Apollo9");
    ASSERT_TRUE(creator.CreateNew(dir_.File("t.dbf"), kTableTypeFox, 2));
    creator.CreateField("code", "C", 30, 0);
    creator.CreateField("n", "N", 15, 2);
    ASSERT_TRUE(creator.CreateExec());
    table_.SetDatabaseName(
        dir_.path() + "/");  // a directory with its separator: joined directly
    table_.SetTableName("T.DBF");
    table_.Open();
  }
  void Add(const std::string& code, const std::string& n = "") {
    table_.Append();
    table_.FieldByName("CODE").SetAsString(code);
    if (!n.empty()) table_.FieldByName("n").SetAsString(n);
    table_.Post();
  }
  // Record r as the file holds it once the table is closed.
  std::string RawRecord(uint32_t r) {
    table_.Close();
    std::string b = ReadFile(dir_.File("t.dbf"));
    return b.substr(32 + 64 + 2 + (r - 1) * 46, 46);
  }

  SettingsGuard settings_{true};
  TempDir dir_;
  TTable table_{"Table1"};
  TDataSource source_{&table_, false};
  TApollo apollo_{"Apollo1", &source_};
};

TEST_F(Made, AsStringAndPaddedStringRules) {
  struct Case {
    std::string stored;  // what SetAsString is given
    std::string as_string;
    std::string padded;
  } cases[] = {
      {"AB", "AB", "AB" + std::string(28, ' ')},
      {"", "", std::string(30, ' ')},
      {std::string("AB\0CD", 5), "AB",
       "AB" + std::string(28, ' ')},  // ends at the NUL
      {std::string(30, 'x'), std::string(30, 'x'), std::string(30, 'x')},
      {std::string(35, 'y'), std::string(30, 'y'),
       std::string(30, 'y')},  // cut at the width
      {"\xb0\xa1  ", "\xb0\xa1",
       "\xb0\xa1" + std::string(28, ' ')},  // cp949 bytes kept
  };
  for (const Case& c : cases) {
    // The text without a copy is the same, already while appending.
    table_.Append();
    table_.FieldByName("code").SetAsString(c.stored);
    table_.FieldByName("n").SetAsString("12.5");
    EXPECT_EQ(table_.FieldByName("code").StoredText(), c.as_string);
    table_.Post();
    EXPECT_EQ(table_.FieldByName("code").AsString(), c.as_string);
    EXPECT_EQ(table_.FieldByName("code").StoredText(), c.as_string);
    EXPECT_EQ(table_.FieldByName("n").StoredText(),
              std::nullopt);  // a number's text is made
    EXPECT_EQ(apollo_.PaddedString("CODE"), c.padded);
    EXPECT_EQ(apollo_.PaddedString("n"),
              "12.50");  // not a C field: no blanks added
  }
  EXPECT_EQ(RawRecord(1), " AB" + std::string(28, ' ') + "          12.50");
}

TEST_F(Made, AsVariantIsNullForABlankNumber) {
  Add("a");
  EXPECT_FALSE(table_.FieldByName("N").AsVariant().has_value());
  Add("b", "-5000");
  EXPECT_EQ(table_.FieldByName("N").AsVariant(), -5000.0);
  Add("c", "123456789012345");  // does not fit N15,2: asterisks, read as far as
                                // a number
  EXPECT_EQ(RawRecord(3).substr(31), std::string(15, '*'));
}

TEST_F(Made, SeekOnAnEmptyTableAndSeekMisses) {
  ASSERT_EQ(apollo_.IndexTag("", "code", "code", 0, false, ""), 1);
  EXPECT_FALSE(apollo_.Seek("x"));
  EXPECT_TRUE(table_.Eof());
  for (const char* code : {"pear", "apple", "fig"})
    Add(code);  // keys inserted into the open tag
  EXPECT_TRUE(apollo_.Seek(
      "apple"));  // stored with trailing blanks, found without them
  EXPECT_EQ(table_.FieldByName("code").AsString(), "apple");
  EXPECT_FALSE(table_.Eof());
  EXPECT_TRUE(apollo_.Seek("fi"));  // a prefix
  EXPECT_EQ(table_.FieldByName("code").AsString(), "fig");
  EXPECT_FALSE(apollo_.Seek("banana"));
  EXPECT_TRUE(table_.Eof());
  EXPECT_EQ(table_.FieldByName("code").AsString(),
            "pear");  // the last record of the order
  EXPECT_FALSE(apollo_.Seek("zzz"));
  EXPECT_EQ(table_.FieldByName("code").AsString(), "pear");
}

TEST_F(Made, SeekRespectsTheFilterAndDeletedRecords) {
  for (const char* code : {"a1", "a2", "b1"}) Add(code);
  apollo_.IndexTag("", "code", "code", 0, false, "");
  EXPECT_EQ(apollo_.Query("code = 'a2' .or. code = 'b'"), 1);
  EXPECT_TRUE(apollo_.Seek("a"));
  EXPECT_EQ(table_.FieldByName("code").AsString(), "a2");
  table_.First();
  EXPECT_EQ(table_.FieldByName("code").AsString(), "a2");
  table_.Next();
  EXPECT_EQ(table_.FieldByName("code").AsString(), "b1");
  table_.Next();
  EXPECT_TRUE(table_.Eof());
  EXPECT_EQ(table_.FieldByName("code").AsString(),
            "b1");  // Next at the end stays
}

TEST_F(Made, SwitchingAmongFiltersAppliesTheOneAskedFor) {
  for (const char* code : {"a1", "b1", "a2", "b2"}) Add(code);
  apollo_.IndexTag("", "code", "code", 0, false, "");
  const std::string a = "code = 'a'", b = "code = 'b'";
  for (const std::string& filter : {a, b, a, b, b, a}) {
    EXPECT_EQ(apollo_.Query(filter), 1);
    const std::string want = filter == a ? "a" : "b";
    table_.First();
    EXPECT_EQ(table_.FieldByName("code").AsString(), want + "1");
    EXPECT_TRUE(apollo_.Seek(want + "2"));
    EXPECT_EQ(table_.FieldByName("code").AsString(), want + "2");
    // A key of the other filter is not found under this one.
    EXPECT_FALSE(apollo_.Seek((filter == a ? "b" : "a") + std::string("1")));
  }
}

// Two components on one table: the filter in force is the one set last, even
// when the other component sets its own, unchanged text again.
TEST_F(Made, AComponentSettingItsFilterAgainTakesItBackFromAnother) {
  for (const char* code : {"a1", "b1"}) Add(code);
  apollo_.IndexTag("", "code", "code", 0, false, "");
  TApollo other("Apollo2", &source_);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(apollo_.Query("code = 'a'"), 1);
    EXPECT_TRUE(apollo_.Seek("a1"));
    EXPECT_FALSE(apollo_.Seek("b1"));
    EXPECT_EQ(other.Query("code = 'b'"), 1);
    EXPECT_TRUE(apollo_.Seek("b1"));
    EXPECT_FALSE(apollo_.Seek("a1"));
  }
}

TEST_F(Made, AFilterThatDoesNotCompileLeavesTheOneInForce) {
  for (const char* code : {"a1", "b1"}) Add(code);
  apollo_.IndexTag("", "code", "code", 0, false, "");
  EXPECT_EQ(apollo_.Query("code = 'b'"), 1);
  EXPECT_THROW(apollo_.Query("code = "), std::exception);
  table_.First();
  EXPECT_EQ(table_.FieldByName("code").AsString(), "b1");
  table_.Next();
  EXPECT_TRUE(table_.Eof());
}

// Eof is a question about the position, never a move: after each way of
// positioning, with and without a filter that hides the first records, asking
// Eof (twice) before reading shows the same record, the same answer and the
// same next record as reading without asking.
TEST_F(Made, EofLeavesTheCurrentRecordWhereItWas) {
  for (const char* code : {"a1", "b1", "a2", "b2", "a3"}) Add(code);
  ASSERT_EQ(apollo_.IndexTag("", "code", "code", 0, false, ""), 1);
  struct Position {
    const char* label;
    std::function<void()> go;
  };
  const Position positions[] = {
      {"First", [this] { table_.First(); }},
      {"First, Next",
       [this] {
         table_.First();
         table_.Next();
       }},
      {"Seek that finds", [this] { (void)apollo_.Seek("b2"); }},
      {"Seek that misses", [this] { (void)apollo_.Seek("zz"); }},
      {"Last", [this] { table_.Last(); }},
      {"Next past the end",
       [this] {
         table_.Last();
         table_.Next();
       }},
  };
  struct View {
    std::string code;
    bool eof;
    std::string next_code;
    bool next_eof;
    bool operator==(const View&) const = default;
  };
  auto view = [this](bool ask_eof_first) {
    View v;
    if (ask_eof_first) {
      v.eof = table_.Eof();
      EXPECT_EQ(table_.Eof(), v.eof);
    }
    v.code = table_.FieldByName("code").AsString();
    if (!ask_eof_first) v.eof = table_.Eof();
    table_.Next();
    v.next_code = table_.FieldByName("code").AsString();
    v.next_eof = table_.Eof();
    return v;
  };
  struct Pass {
    const char* filter;
    const char* first_code;
  };
  for (const Pass& pass : {Pass{"", "a1"}, Pass{"code = 'b'", "b1"}}) {
    EXPECT_EQ(apollo_.Query(pass.filter), 1);
    for (const Position& p : positions) {
      SCOPED_TRACE(std::string(p.label) + " under filter '" + pass.filter +
                   "'");
      p.go();
      const View asked = view(true);
      p.go();
      const View not_asked = view(false);
      EXPECT_EQ(asked, not_asked)
          << asked.code << (asked.eof ? " eof" : "") << " then "
          << asked.next_code << "; without Eof: " << not_asked.code
          << (not_asked.eof ? " eof" : "") << " then " << not_asked.next_code;
    }
    table_.First();
    EXPECT_FALSE(table_.Eof());
    EXPECT_EQ(table_.FieldByName("code").AsString(), pass.first_code);
  }
}

TEST_F(Made, TagAreaOfAMissingTagAndOrderZero) {
  Add("b");
  Add("a");
  apollo_.IndexTag("", "code", "code", 0, false, "");
  EXPECT_EQ(apollo_.TagArea("nosuch"), 0);
  EXPECT_EQ(apollo_.SetOrder(apollo_.TagArea("nosuch")), 0);
  EXPECT_EQ(table_.IndexName(), "");
  table_.First();
  EXPECT_EQ(table_.FieldByName("code").AsString(), "b");  // record order
  EXPECT_EQ(apollo_.SetOrder(7), -1);
  EXPECT_EQ(apollo_.SetOrder(apollo_.TagArea("CODE")), 1);
  EXPECT_EQ(table_.IndexName(), "CODE");
  table_.First();
  EXPECT_EQ(table_.FieldByName("code").AsString(), "a");
}

TEST_F(Made, QueryOnAClosedTableTakesEffectAtOpenAndStays) {
  Add("keep");
  Add("drop");
  table_.Close();
  EXPECT_EQ(apollo_.Query("code = 'keep'"), 0);
  table_.Open();
  table_.First();
  EXPECT_EQ(table_.FieldByName("code").AsString(), "keep");
  table_.Next();
  EXPECT_TRUE(table_.Eof());
  table_.Close();
  table_.Open();  // set again at every open
  table_.Last();
  EXPECT_EQ(table_.FieldByName("code").AsString(), "keep");
}

TEST_F(Made, StateErrorsHaveTheirTexts) {
  table_.Close();
  table_.Close();  // closing a closed table does nothing
  EXPECT_FALSE(table_.Active());
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  const std::string closed =
      "Cannot perform this operation on a closed dataset";
  for (auto op : std::vector<std::function<void()>>{
           [&] { table_.First(); }, [&] { table_.Last(); },
           [&] { table_.Next(); }, [&] { table_.Refresh(); },
           [&] { table_.Append(); }, [&] { apollo_.Seek("a"); },
           [&] { apollo_.IndexTag("", "t", "code", 0, false, ""); },
           [&] { apollo_.TagArea("t"); }})
    EXPECT_EQ(message(op), closed);
  EXPECT_EQ(message([&] { table_.FieldByName("code"); }),
            "Table1: Field 'code' not found");
  table_.Open();
  EXPECT_EQ(message([&] { table_.FieldByName("nosuch"); }),
            "Table1: Field 'nosuch' not found");
  const std::string open = "Cannot perform this operation on an open dataset";
  EXPECT_EQ(message([&] { table_.SetDatabaseName("x"); }), open);
  EXPECT_EQ(message([&] { table_.SetTableName("x"); }), open);
  EXPECT_EQ(message([&] { table_.SetTableType(TableType::ttSXFOX); }), open);
  EXPECT_EQ(message([&] { table_.Post(); }),
            "Dataset not in edit or insert mode");
  EXPECT_EQ(message([&] {
              apollo_.Seek(std::string(256, 'a'));
            }).rfind("IDAPI Error : 10027", 0),
            0u);
  EXPECT_EQ(message([&] { apollo_.Seek(std::string(255, 'a')); }), "no error");
  // The box holds the status alone; the position goes to the detail log (and,
  // on Linux, to standard error).
  (void)TakeLoggedDetail();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(message([&] { apollo_.Query("code = "); }), "IDAPI Error : 10026");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::vector<std::string> logged = TakeLoggedDetail();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("IDAPI Error : 10026: ", 0), 0u) << logged[0];
  EXPECT_NE(logged[0].find("expression error at position 8"),
            std::string::npos);
#ifndef _WIN32
  EXPECT_NE(err.find(logged[0]), std::string::npos) << err;
#endif
}

TEST(TableOpen, MissingOrDamagedFileRaises10024AndStaysClosed) {
  TempDir dir;
  pamiro::testing::WriteFile(dir.File("bad.dbf"),
                             "not a table at all, not at all, not at all");
  for (const char* name : {"missing.dbf", "bad.dbf", ""}) {
    TTable t("Table1");
    t.SetDatabaseName(dir.path());
    t.SetTableName(name);
    try {
      t.Open();
      ADD_FAILURE() << name << " opened";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "IDAPI Error : 10024");
    }
    EXPECT_FALSE(t.Active());
  }
}

TEST(TableOpen, FilePathJoinsDirectoryAndName) {
  TTable t;
  t.SetTableName("MAIN.DBF");
  for (auto [dir, want] : std::vector<std::pair<std::string, std::string>>{
#ifdef _WIN32
           {"C:\\", "C:\\MAIN.DBF"},
           {"C:\\data", "C:\\data\\MAIN.DBF"},
           {"C:/data/", "C:/data/MAIN.DBF"},
#endif
           {"/", "/MAIN.DBF"},
           {"c:", "c:MAIN.DBF"},
           {"/data/", "/data/MAIN.DBF"},
           {"/data",
            std::string("/data") + platform::kPathSeparator + "MAIN.DBF"}}) {
    t.SetDatabaseName(dir);
    EXPECT_EQ(t.FilePath(), want);
  }
}

// Names alike but for one byte, of every length a field name has, asked for
// in turn: each gives its own field, whatever was asked for before.
TEST(TableFields, NamesAlikeButForOneByteGiveTheirOwnFields) {
  TempDir dir;
  const std::vector<std::string> names = {
      "a",        "b",        "ab",        "ax",       "abc",   "axc",
      "abx",      "abcd",     "abxd",      "abcde",    "abxde", "abcdefgh",
      "abcxefgh", "abcdefgx", "abcdefghi", "abcdxfghi"};
  TApollo creator("Apollo9");
  ASSERT_TRUE(
      creator.CreateNew(dir.File("f.dbf"), kTableTypeFox, int(names.size())));
  for (const std::string& name : names) creator.CreateField(name, "C", 12, 0);
  ASSERT_TRUE(creator.CreateExec());
  TTable table("Fields");
  table.SetDatabaseName(dir.path() + "/");
  table.SetTableName("f.dbf");
  table.Open();
  table.Append();
  for (const std::string& name : names)
    table.FieldByName(name).SetAsString(name);
  table.Post();
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[(i * 7 + size_t(round)) % names.size()];
      EXPECT_EQ(table.FieldByName(name).AsString(), name);
    }
  }
}

TEST(TableCreate, RefusedCreationsReturnFalse) {
  TempDir dir;
  TApollo a("Apollo9");
  EXPECT_FALSE(a.CreateNew(dir.File("x.dbf"), 1, 2));  // not the FoxPro type
  EXPECT_FALSE(a.CreateNew(dir.File("x.dbf"), kTableTypeFox, 0));
  EXPECT_FALSE(a.CreateExec());  // nothing started
  ASSERT_TRUE(a.CreateNew(dir.File("x.dbf"), kTableTypeFox, 2));
  a.CreateField("a", "C", 3, 0);
  EXPECT_FALSE(a.CreateExec());  // one field short
  ASSERT_TRUE(a.CreateNew(dir.File("nodir/x.dbf"), kTableTypeFox, 1));
  a.CreateField("a", "C", 3, 0);
  EXPECT_FALSE(a.CreateExec());  // the directory is missing
}

TEST(TableCreate, APathTooLongForTheEngineIsRefusedWithoutAnError) {
  TempDir dir;
  TApollo a("Apollo9");
  // A started definition is dropped by the refused CreateNew.
  ASSERT_TRUE(a.CreateNew(dir.File("x.dbf"), kTableTypeFox, 1));
  for (size_t length : {size_t(256), size_t(4000)}) {
    SCOPED_TRACE(length);
    std::string path = dir.path() + "/";
    path += std::string(length - path.size() - 4, 'd') + ".dbf";
    ASSERT_EQ(path.size(), length);
    bool created = true;
    ASSERT_NO_THROW(created = a.CreateNew(path, kTableTypeFox, 1));
    EXPECT_FALSE(created);
    ASSERT_NO_THROW(a.CreateField("a", "C", 3, 0));
    ASSERT_NO_THROW(
        a.CreateField(std::string(300, 'f'), "C", 3, 0));  // nothing to add to
    ASSERT_NO_THROW(created = a.CreateExec());
    EXPECT_FALSE(created);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // 255 bytes is still a path the engine takes.
  std::string path = dir.path() + "/";
  path += std::string(255 - path.size() - 4, 'd') + ".dbf";
  ASSERT_TRUE(a.CreateNew(path, kTableTypeFox, 1));
  a.CreateField("a", "C", 3, 0);
  EXPECT_TRUE(a.CreateExec());
  EXPECT_TRUE(std::filesystem::exists(path));
}

// The table's own index is taken whether it is named bare or by its full
// path, and an index of another name is refused, where the system splits
// paths: at the '\\' before the name on Windows; elsewhere at '/' only, so a
// ':' in a table's name is part of it ("t.cdx" is not the index of "a:t.dbf").
TEST(IndexTagPath, TheTablesOwnIndexBareOrByItsFullPath) {
  SettingsGuard settings{true};
  TempDir dir;
#ifdef _WIN32
  const char *table_name = "t.dbf", *own = "T.CDX", *other = "other.cdx";
#else
  const char *table_name = "a:t.dbf", *own = "A:T.CDX", *other = "t.cdx";
#endif
  const std::string folder = platform::JoinPath(dir.path(), "db");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  TApollo creator("Apollo9");
  ASSERT_TRUE(creator.CreateNew(platform::JoinPath(folder, table_name),
                                kTableTypeFox, 1));
  creator.CreateField("code", "C", 10, 0);
  ASSERT_TRUE(creator.CreateExec());
  TTable table("Table1");
  TDataSource source(&table, false);
  TApollo apollo("Apollo1", &source);
  table.SetDatabaseName(platform::JoinPath(folder, ""));
  table.SetTableName(table_name);
  table.Open();
  EXPECT_EQ(apollo.IndexTag(other, "code", "code", 0, false, ""), -1);
  EXPECT_EQ(apollo.IndexTag(platform::JoinPath(folder, other), "code", "code",
                            0, false, ""),
            -1);
  EXPECT_EQ(apollo.IndexTag(own, "code", "code", 0, false, ""), 1);
  EXPECT_EQ(apollo.IndexTag(platform::JoinPath(folder, own), "v", "code", 0,
                            false, ""),
            2);
}

}  // namespace
}  // namespace pamiro::engine
