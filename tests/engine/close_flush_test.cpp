// A table closed is on the disk: closing flushes the table file and its index
// file, each after its last write and the table first, and only the files the
// table wrote (a table opened to be read flushes nothing, which a read-only
// handle could not do on Windows anyway). A flush that fails is raised by
// Close as a failed write is.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "engine/dbf/dbf_file.h"
#include "platform/path.h"
#include "support/disk_trace.h"
#include "support/temp_dir.h"

namespace pamiro::engine {
namespace {

using pamiro::testing::DiskTrace;
using pamiro::testing::TempDir;

// t.dbf with one C 10 field CODE and three records, and, when asked, t.cdx
// with the tag CODE.
void MakeTable(const TempDir& dir, bool with_index) {
  auto file = DbfFile::Create(platform::FileSystem::Default(),
                              dir.File("t.dbf"), {{"CODE", 'C', 0, 10, 0}});
  ASSERT_TRUE(file.ok()) << file.status().ToString();
  for (const char* code : {" r1        ", " r2        ", " r3        "})
    ASSERT_TRUE((*file)->Append(code).ok());
  ASSERT_TRUE((*file)->FlushAppends().ok());
  file->reset();
  if (!with_index) return;
  TTable table("Table1");
  table.SetDatabaseName(dir.path());
  table.SetTableName("t.dbf");
  table.Open();
  TDataSource source{&table, false};
  TApollo apollo{"Apollo1", &source};
  ASSERT_GT(apollo.IndexTag("", "code", "code", 0, false, ""), 0);
  table.Close();
}

// A file system whose file flushes fail once the test says so.
class FlushesFail : public DiskTrace {
 public:
  bool fail = false;

 private:
  class File final : public platform::ForwardingFile {
   public:
    File(std::unique_ptr<platform::File> file, const FlushesFail& fs)
        : ForwardingFile(std::move(file)), fs_(fs) {}
    Status Sync() override {
      if (fs_.fail) return Status::IOError(path() + ": the flush failed");
      return ForwardingFile::Sync();
    }

   private:
    const FlushesFail& fs_;
  };
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file,
                                       bool made_new) override {
    return DiskTrace::Wrap(std::make_unique<File>(std::move(file), *this),
                           made_new);
  }
};

struct CloseCase {
  const char* name;
  bool with_index;  // t.cdx with the tag CODE before the table opens
  // What the open table goes through before it closes.
  std::function<void(TTable&, TApollo&)> use;
  std::vector<std::string> flushed;  // the files flushed, in their order
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseFlush : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseFlush, FlushesWhatTheTableWroteAfterItsLastWrite) {
  const CloseCase& c = GetParam();
  TempDir dir;
  MakeTable(dir, c.with_index);
  FlushesFail fs;
  {
    TTable table("Table1", fs);
    table.SetDatabaseName(dir.path());
    table.SetTableName("t.dbf");
    table.Open();
    TDataSource source{&table, false};
    TApollo apollo{"Apollo1", &source};
    c.use(table, apollo);
    table.Close();
  }
  std::vector<std::string> flushed;
  for (const DiskTrace::Event& e : fs.events()) {
    if (e.kind == DiskTrace::Kind::kSync)
      flushed.push_back(platform::BaseName(e.path));
  }
  EXPECT_EQ(flushed, c.flushed);
  for (const DiskTrace::FileFate& f : fs.Files()) {
    EXPECT_NE(f.synced_at, 0u) << f.path << " written at #" << f.last_write
                               << " and never flushed after";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Uses, CloseFlush,
    ::testing::Values(
        CloseCase{"walked_only",
                  true,
                  [](TTable& t, TApollo& a) {
                    a.SetOrder(a.TagArea("code"));
                    for (t.First(); !t.Eof(); t.Next()) {
                    }
                  },
                  {}},
        CloseCase{"appended",
                  true,
                  [](TTable& t, TApollo&) {
                    t.Append();
                    t.FieldByName("CODE").SetAsString("new");
                    t.Post();
                  },
                  {"t.dbf", "t.cdx"}},
        CloseCase{"indexed",
                  false,
                  [](TTable&, TApollo& a) {
                    ASSERT_GT(a.IndexTag("", "code", "code", 0, false, ""), 0);
                  },
                  {"t.dbf", "t.cdx"}},
        CloseCase{"tag_built_beside",
                  false,
                  [](TTable&, TApollo& a) {
                    ASSERT_EQ(a.IndexTagBeside("code", "code", 0, false, ""),
                              0);
                  },
                  {"t.dbf", "t.cdx"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CloseFlushFailure, IsRaisedAsAFailedWriteAndTheTableCloses) {
  TempDir dir;
  MakeTable(dir, true);
  FlushesFail fs;
  TTable table("Table1", fs);
  table.SetDatabaseName(dir.path());
  table.SetTableName("t.dbf");
  table.Open();
  table.Append();
  table.FieldByName("CODE").SetAsString("new");
  table.Post();
  fs.fail = true;
  std::string raised = "no error";
  try {
    table.Close();
  } catch (const Error& e) {
    raised = e.what();
  }
  EXPECT_EQ(raised, "IDAPI Error : 10025");
  EXPECT_FALSE(table.Active());
}

}  // namespace
}  // namespace pamiro::engine
