// A repair that fails after its safety copy: the tables are put back from the
// copy, the tables the repair made where there were none go again, the
// ledger's old index gets its name back, and the tool starts in the folder
// again. Each fault is injected at a different step after the copy.
#include "repair/repair_rollback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/startup.h"
#include "form_harness.h"
#include "platform/forwarding_file_system.h"
#include "platform/path.h"
#include "support/held_by_child.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

using testing::FormHarness;
using testing::TempDir;
namespace fs = std::filesystem;

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Every file of the folder but the backup folder, with its bytes.
std::map<std::string, std::string> Folder(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file())
      files[e.path().filename().string()] =
          testing::ReadFile(e.path().string());
  }
  return files;
}

// A file whose writes all fail.
class FailingWrites : public platform::ForwardingFile {
 public:
  using ForwardingFile::ForwardingFile;
  Status WriteAt(uint64_t, const void*, size_t) override {
    return Status::IOError(path() + ": the disk refused the write");
  }
};

// A file whose flushes to the disk all fail.
class FailingSync : public platform::ForwardingFile {
 public:
  using ForwardingFile::ForwardingFile;
  Status Sync() override {
    return Status::IOError(path() + ": the disk refused the flush");
  }
};

// Faults one step after the safety copy: the ledger's writes (the raw scan's
// repairs), or every write to who.dbf once the repair opens it as a table;
// or the flush of who.dbf as the repair closes it, or the first flush of a
// folder once who.dbf was made (the data folder's, at the end of the repair).
class FaultAfterCopy : public platform::ForwardingFileSystem {
 public:
  FaultAfterCopy(std::string victim, std::string sync_victim,
                 std::string who_made)
      : victim_(std::move(victim)),
        sync_victim_(std::move(sync_victim)),
        who_made_(std::move(who_made)) {}
  Result<std::unique_ptr<platform::File>> Open(const std::string& path,
                                               platform::Access access,
                                               platform::Share share) override {
    auto file = ForwardingFileSystem::Open(path, access, share);
    // The preflight's and the diagnosis's probes open the ledger for writing
    // too, but write nothing.
    if (!file.ok() || access != platform::Access::kReadWrite) return file;
    if (EndsWith(path, victim_))
      return std::unique_ptr<platform::File>(
          new FailingWrites(std::move(*file)));
    if (EndsWith(path, sync_victim_))
      return std::unique_ptr<platform::File>(new FailingSync(std::move(*file)));
    return file;
  }
  Status SyncDirectory(const std::string& dir) override {
    if (!who_made_.empty() && FileExists(who_made_)) {
      who_made_.clear();  // once
      return Status::IOError(dir + ": the disk refused the flush");
    }
    return ForwardingFileSystem::SyncDirectory(dir);
  }

 private:
  std::string victim_;
  std::string sync_victim_;
  std::string who_made_;  // empty: folder flushes do not fail
};

struct RollbackCase {
  const char* label;
  std::string victim;     // a file whose writes fail; empty: none
  bool who_is_directory;  // who.dbf cannot be created: a folder has its name
  std::string sync_victim = "";     // a table whose flush fails as it closes
  bool folder_flush_fails = false;  // the data folder's flush at the end fails
};

class RepairRollback : public ::testing::TestWithParam<RollbackCase> {};

TEST_P(RepairRollback, PutsTheFolderBackAsItWasAndSaysSo) {
  const RollbackCase& c = GetParam();
  TempDir dir;
  testing::WriteLedger(dir.path(),
                       {{"20240101", "a", "b", "c", "d", "e", "1", "2"},
                        {"2024O1O1", "a", "b", "c", "d", "e", "x", "2"}});
  testing::WriteFile(dir.File("cont.dbf"), "old cont");
  testing::WriteFile(dir.File("tong.dbf"), "old tong");
  testing::WriteFile(dir.File("main.cdx"), "the ledger's old index");
  if (c.who_is_directory) fs::create_directory(dir.File("who.dbf"));
  const auto before = Folder(dir.path());

  FaultAfterCopy faulty(c.victim.empty() ? "\x01none" : c.victim,
                        c.sync_victim.empty() ? "\x01none" : c.sync_victim,
                        c.folder_flush_fails ? dir.File("who.dbf") : "");
  FormHarness h(dir.path(), faulty);
  h.module.ZipMaster2.settings().dll_directory =
      std::string(PAMIRO_BINARY_DIR) + "/src/zip";
  h.form.SpeedButton1Click();

  ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
  ASSERT_FALSE(h.ui.messages.empty());
  const std::string& last = h.ui.messages.back();
  EXPECT_NE(last.find("치료 전의 파일을 안전 사본에서 되돌려 놓았습니다"),
            std::string::npos)
      << last;
  ASSERT_EQ(fs::exists(dir.File("backup")), true);
  bool named = false;
  for (const auto& e : fs::directory_iterator(dir.File("backup")))
    named =
        named || last.find(e.path().filename().string()) != std::string::npos;
  EXPECT_TRUE(named) << "the message names the safety copy";
  EXPECT_EQ(Folder(dir.path()), before);
  EXPECT_TRUE(h.ui.IsButtonEnabled(Button::kRepair));
  for (int i = 0; i < 7; ++i)
    EXPECT_FALSE(h.module.TablesInCloseOrder(i)->Active());
  EXPECT_EQ(CheckDataFiles(platform::FileSystem::Default(), dir.path()),
            StartupCheck::kReady);
}

std::string CaseName(const ::testing::TestParamInfo<RollbackCase>& info) {
  static const char* const kNames[] = {"LedgerWrite", "TableCreation",
                                       "LookupWrite", "TableFlush",
                                       "FolderFlush"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(
    StepsAfterTheCopy, RepairRollback,
    ::testing::Values(
        RollbackCase{"the ledger cannot be written", "main.dbf", false},
        RollbackCase{"an auxiliary table cannot be created", "", true},
        RollbackCase{"the walk cannot write a lookup table", "who.dbf", false},
        RollbackCase{"a lookup table cannot be flushed as it closes", "", false,
                     "who.dbf"},
        RollbackCase{"the data folder cannot be flushed at the end", "", false,
                     "", true}),
    CaseName);

// Another program takes the new tong.dbf while the repair runs (when the
// repair opens who.dbf as a table, which then fails), so the put back cannot
// replace it: nothing is deleted or
// renamed on a guess, and the message points at the copy to restore.
class HoldTongMidway : public platform::ForwardingFileSystem {
 public:
  explicit HoldTongMidway(std::string tong) : tong_(std::move(tong)) {}
  Result<std::unique_ptr<platform::File>> Open(const std::string& path,
                                               platform::Access access,
                                               platform::Share share) override {
    if (!holder_ && EndsWith(path, "who.dbf") && FileExists(tong_))
      holder_ = std::make_unique<testing::HeldByChild>(tong_, O_RDONLY);
    return ForwardingFileSystem::Open(path, access, share);
  }

 private:
  std::string tong_;
  std::unique_ptr<testing::HeldByChild> holder_;
};

TEST(RepairRollbackHeld,
     AFileThatCannotComeBackLeavesTheRestAndPointsAtTheCopy) {
  TempDir dir;
  testing::WriteLedger(dir.path(),
                       {{"20240101", "a", "b", "c", "d", "e", "1", "2"}});
  testing::WriteFile(dir.File("cont.dbf"), "old cont");
  testing::WriteFile(dir.File("tong.dbf"), "old tong");
  fs::create_directory(dir.File("who.dbf"));
  HoldTongMidway holding(dir.File("tong.dbf"));
  FormHarness h(dir.path(), holding);
  h.module.ZipMaster2.settings().dll_directory =
      std::string(PAMIRO_BINARY_DIR) + "/src/zip";
  h.form.SpeedButton1Click();
  ASSERT_FALSE(h.ui.messages.empty());
  const std::string& last = h.ui.messages.back();
  EXPECT_NE(last.find("모두 되돌리지 못하였습니다"), std::string::npos) << last;
  EXPECT_NE(last.find("[백업 파일 재생]을 누르고 다음 안전 사본 파일을 "
                      "고르십시오:\r"),
            std::string::npos)
      << last;
  EXPECT_TRUE(fs::exists(dir.File("georae.dbf")))
      << "what the repair made stays when the copy did not all come back";
  EXPECT_FALSE(h.ui.IsButtonEnabled(Button::kRepair));
}

}  // namespace
}  // namespace pamiro::app
