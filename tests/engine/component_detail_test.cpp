// What the components leave for a supporter when the engine fails under them:
// the box keeps the engine's status alone, byte for byte, and the engine's
// reason reaches the detail log with the table's path. Covered: tables that
// do not open, refusals told by a result alone (false, -1), closes whose
// writes or tag builds fail, which TTable::Close raises, and the destructors
// that close for an owner who did not, which log what they cannot write.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/detail_log.h"
#include "common/error.h"
#include "engine/cdx/index_file.h"
#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "engine/dbf/dbf_file.h"
#include "engine/table/work_area.h"
#include "engine_test_util.h"
#include "platform/path.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace pamiro::engine {
namespace {

using pamiro::testing::TempDir;
using pamiro::testing::WriteFile;
using testing::SettingsGuard;

// Writes, or the reads of tables (.dbf), fail while the test says so; the tag
// builds read on a thread of their own, hence the atomics.
class Faults : public pamiro::testing::FaultyFiles {
 public:
  Faults() {
    fail_write = [this](const std::string&, uint64_t, size_t) {
      return writes_fail.load();
    };
    fail_read = [this](const std::string& path, uint64_t, size_t) {
      return table_reads_fail.load() &&
             platform::BaseName(path).find(".dbf") != std::string::npos;
    };
  }
  std::atomic<bool> writes_fail{false};
  std::atomic<bool> table_reads_fail{false};
};

// A table of the fields named, each C 10, with `records` records whose first
// field holds "r<n>".
void MakeTable(const std::string& path, const std::vector<std::string>& names,
               int records = 0) {
  std::vector<FieldDef> fields;
  for (const std::string& name : names) fields.push_back({name, 'C', 0, 10, 0});
  auto file = DbfFile::Create(platform::FileSystem::Default(), path, fields);
  ASSERT_TRUE(file.ok()) << file.status().ToString();
  for (int i = 1; i <= records; ++i) {
    std::string rec(1 + 10 * names.size(), ' ');
    rec.replace(1, std::to_string(i).size() + 1, "r" + std::to_string(i));
    ASSERT_TRUE((*file)->Append(rec).ok());
  }
  ASSERT_TRUE((*file)->FlushAppends().ok());
}

// The connection to t.dbf of `dir`, opened through `fs`.
struct OpenTable {
  explicit OpenTable(const TempDir& dir,
                     platform::FileSystem& fs = platform::FileSystem::Default())
      : table("Table1", fs) {
    table.SetDatabaseName(dir.path());
    table.SetTableName("t.dbf");
    table.Open();
  }
  void AddRecord() {
    table.Append();
    table.FieldByName("CODE").SetAsString("new");
    table.Post();
  }
  TTable table;
  TDataSource source{&table, false};
  TApollo apollo{"Apollo1", &source};
};

// The error text `f` raises, "no error" when it raises none.
std::string Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// ---- tables that do not open

struct OpenCase {
  const char* name;
  // Lays out the data folder; the table is t.dbf.
  std::function<void(const TempDir&)> lay_out;
  // A part of the reason the log must hold; empty: the system's own reason
  // for a missing file, as the platform gives it.
  std::string reason;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenDetail : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenDetail, BoxKeepsTheStatusAndTheLogTheReasonWithThePath) {
  TempDir dir;
  GetParam().lay_out(dir);
  const std::string path = dir.File("t.dbf");
  std::string reason = GetParam().reason;
  if (reason.empty()) {
    auto opened = platform::FileSystem::Default().Open(
        path, platform::Access::kRead, platform::Share::kDenyNone);
    ASSERT_FALSE(opened.ok());
    const std::string said = opened.status().message();
    reason = said.substr(said.rfind(": ") + 2);  // the system's words
  }
  TTable table("Table1");
  table.SetDatabaseName(dir.path());
  table.SetTableName("t.dbf");
  (void)TakeLoggedDetail();
  EXPECT_EQ(Raised([&] { table.Open(); }), "IDAPI Error : 10024");
  EXPECT_FALSE(table.Active());
  const std::vector<std::string> logged = TakeLoggedDetail();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(StartsWith(logged[0], "IDAPI Error : 10024: " + path + ": "))
      << logged[0];
  EXPECT_NE(logged[0].find(reason), std::string::npos) << logged[0];
}

INSTANTIATE_TEST_SUITE_P(
    Component, OpenDetail,
    ::testing::Values(
        OpenCase{"missing", [](const TempDir&) {}, ""},
        OpenCase{"damaged_header",
                 [](const TempDir& d) {
                   WriteFile(d.File("t.dbf"), "not a table at all, not at all");
                 },
                 "damaged table header"},
        OpenCase{"index_not_whole_pages",
                 [](const TempDir& d) {
                   MakeTable(d.File("t.dbf"), {"CODE"});
                   WriteFile(d.File("t.cdx"), std::string(700, 'x'));
                 },
                 "index file size is not a whole number of pages"},
        // The index of an earlier table of the same name: its tag's key names
        // a field this table lacks. That reason does not name the file.
        OpenCase{"tag_of_another_table",
                 [](const TempDir& d) {
                   MakeTable(d.File("t.dbf"), {"CODE"}, 3);
                   OpenTable t(d);
                   ASSERT_EQ(
                       t.apollo.IndexTag("", "code", "code", 0, false, ""), 1);
                   t.table.Close();
                   MakeTable(d.File("t.dbf"), {"OTHER"}, 3);
                 },
                 "unknown field CODE"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- refusals told by a result alone

struct RefusalCase {
  const char* name;
  // Asks the engine for something it refuses; true when the result says so.
  std::function<bool(TApollo&, const std::string& dir)> refused;
  std::string reason;
  const char* logged_under;  // the table the line begins with, in the folder
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalDetail : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalDetail, TheResultSaysNoAndTheLogWhy) {
  SettingsGuard settings;
  TempDir dir;
  MakeTable(dir.File("t.dbf"), {"CODE"}, 3);
  OpenTable t(dir);
  (void)TakeLoggedDetail();
  EXPECT_TRUE(GetParam().refused(t.apollo, dir.path()));
  const std::vector<std::string> logged = TakeLoggedDetail();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(StartsWith(logged[0], dir.File(GetParam().logged_under) + ": "))
      << logged[0];
  EXPECT_NE(logged[0].find(GetParam().reason), std::string::npos) << logged[0];
  t.table.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Component, RefusalDetail,
    ::testing::Values(RefusalCase{"index_tag_bad_name",
                                  [](TApollo& a, const std::string&) {
                                    return a.IndexTag("", "two words", "code",
                                                      0, false, "") == -1;
                                  },
                                  "bad tag name two words", "t.dbf"},
                      RefusalCase{"index_tag_beside_bad_expression",
                                  [](TApollo& a, const std::string&) {
                                    return a.IndexTagBeside("k", "nofield", 0,
                                                            false, "") == -1;
                                  },
                                  "unknown field NOFIELD", "t.dbf"},
                      RefusalCase{"decrypt_plain_table",
                                  [](TApollo& a, const std::string&) {
                                    a.SetPassword("secret");
                                    return !a.DbfDecrypt();
                                  },
                                  "the table is not encrypted", "t.dbf"},
                      RefusalCase{"create_bad_field_name",
                                  [](TApollo& a, const std::string& dir) {
                                    EXPECT_TRUE(a.CreateNew(
                                        dir + platform::kPathSeparator +
                                            "new.dbf",
                                        kTableTypeFox, 1));
                                    a.CreateField("a b", "C", 10, 0);
                                    return !a.CreateExec();
                                  },
                                  "bad field name 'a b'", "new.dbf"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- closes that fail

// An appended record that cannot be written: raised by Close as before, now
// with the table's path in the detail.
TEST(TableClose, WriteFailureIsRaisedWithTheReasonAndTheTableCloses) {
  TempDir dir;
  Faults fs;
  MakeTable(dir.File("t.dbf"), {"CODE"}, 3);
  OpenTable t(dir, fs);
  t.AddRecord();
  fs.writes_fail = true;
  (void)TakeLoggedDetail();
  EXPECT_EQ(Raised([&] { t.table.Close(); }), "IDAPI Error : 10025");
  EXPECT_FALSE(t.table.Active());
  // The table file's last resort, which tries again as the file goes, logs
  // its failure as well.
  const std::vector<std::string> logged = TakeLoggedDetail();
  const std::string raised = "IDAPI Error : 10025: " + t.table.FilePath();
  auto line = std::find_if(logged.begin(), logged.end(),
                           [&](auto& l) { return StartsWith(l, raised); });
  ASSERT_NE(line, logged.end()) << ::testing::PrintToString(logged);
  EXPECT_NE(line->find("disk full"), std::string::npos) << *line;
}

// A tag built beside the table's use whose build fails: closing used to
// leave the failure to the work area's destructor, which dropped it, so the
// tag was silently missing. Close now raises it.
TEST(TableClose, FailedTagBuildIsRaisedNotDropped) {
  TempDir dir;
  Faults fs;
  {
    MakeTable(dir.File("t.dbf"), {"CODE"}, 3);
    OpenTable t(dir, fs);
    fs.table_reads_fail = true;  // the build reads the records from the file
    ASSERT_EQ(t.apollo.IndexTagBeside("code", "code", 0, false, ""), 0);
    (void)TakeLoggedDetail();
    EXPECT_EQ(Raised([&] { t.table.Close(); }), "IDAPI Error : 10025");
    EXPECT_FALSE(t.table.Active());
    const std::vector<std::string> logged = TakeLoggedDetail();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(
        StartsWith(logged[0], "IDAPI Error : 10025: " + t.table.FilePath()))
        << logged[0];
    EXPECT_NE(logged[0].find("read failed"), std::string::npos) << logged[0];
  }
  // The tag is indeed not in the index.
  OpenTable again(dir);
  EXPECT_EQ(again.apollo.TagArea("code"), 0);
}

// ---- owners that never closed

// Something holding writes that only its destructor makes now.
using Owner = std::shared_ptr<void>;

struct LastResortCase {
  const char* name;
  // Opens t.dbf (or t.cdx) of the folder through `fs` and leaves a write
  // pending in what it returns.
  std::function<Owner(Faults& fs, const TempDir& dir)> open;
  const char* file;  // the file the log names
  std::string said;  // what the log says besides the failure's reason
};

void PrintTo(const LastResortCase& c, std::ostream* os) { *os << c.name; }

class LastResort : public ::testing::TestWithParam<LastResortCase> {};

TEST_P(LastResort, FailureToWriteAtDestructionIsLoggedNotDropped) {
  SettingsGuard settings;
  TempDir dir;
  Faults fs;
  Owner owner = GetParam().open(fs, dir);
  ASSERT_NE(owner, nullptr);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  fs.writes_fail = true;
  (void)TakeLoggedDetail();
  owner.reset();
  const std::vector<std::string> logged = TakeLoggedDetail();
  const std::string file = dir.File(GetParam().file);
  auto line = std::find_if(logged.begin(), logged.end(), [&](auto& l) {
    return StartsWith(l, file + ": " + GetParam().said);
  });
  ASSERT_NE(line, logged.end()) << ::testing::PrintToString(logged);
  EXPECT_NE(line->find("disk full"), std::string::npos) << *line;
}

// The table t.dbf of three records, through `fs`.
std::unique_ptr<WorkArea> OpenArea(Faults& fs, const TempDir& dir) {
  MakeTable(dir.File("t.dbf"), {"CODE"}, 3);
  auto area = WorkArea::Open(fs, dir.File("t.dbf"));
  EXPECT_TRUE(area.ok()) << area.status().ToString();
  return area.ok() ? std::move(*area) : nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LastResort,
    ::testing::Values(
        LastResortCase{"dbf_file",
                       [](Faults& fs, const TempDir& dir) -> Owner {
                         MakeTable(dir.File("t.dbf"), {"CODE"}, 3);
                         auto file = DbfFile::Open(fs, dir.File("t.dbf"));
                         if (!file.ok()) return nullptr;
                         EXPECT_TRUE(
                             (*file)->Append(std::string(11, ' ')).ok());
                         return Owner(std::move(*file));
                       },
                       "t.dbf", "appended records not written at close: "},
        LastResortCase{"index_file",
                       [](Faults& fs, const TempDir& dir) -> Owner {
                         const std::string path = dir.File("t.cdx");
                         {
                           auto made = cdx::IndexFile::Create(
                               platform::FileSystem::Default(), path);
                           if (!made.ok()) return nullptr;
                           auto b = (*made)->StartTag(
                               {"K", "k", "", 10, false, false},
                               cdx::KeyType::kCharacter, 3);
                           if (!b.ok()) return nullptr;
                           EXPECT_TRUE((*b)->Add("key1      ", 1).ok());
                           EXPECT_TRUE((*b)->Finish().ok());
                           EXPECT_TRUE((*made)->Flush().ok());
                         }
                         auto index = cdx::IndexFile::Open(fs, path);
                         if (!index.ok()) return nullptr;
                         EXPECT_TRUE((*index)->Insert(1, "key2      ", 2).ok());
                         return Owner(std::move(*index));
                       },
                       "t.cdx", "index pages not written at close: "},
        LastResortCase{"work_area",
                       [](Faults& fs, const TempDir& dir) -> Owner {
                         auto area = OpenArea(fs, dir);
                         if (!area) return nullptr;
                         area->BeginAppend();
                         EXPECT_TRUE(area->Post().ok());
                         return Owner(std::move(area));
                       },
                       "t.dbf", "at close: "},
        LastResortCase{"table_never_closed",
                       [](Faults& fs, const TempDir& dir) -> Owner {
                         MakeTable(dir.File("t.dbf"), {"CODE"}, 3);
                         auto t = std::make_shared<OpenTable>(dir, fs);
                         t->AddRecord();
                         return t;
                       },
                       "t.dbf", "at close: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pamiro::engine
