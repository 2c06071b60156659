// The restore can be undone, and so can a repair, through the buttons: the
// restore's own safety copy gives back the folder it replaced, the repair's
// copy takes away the tables the repair made, a copy that cannot be made
// stops the restore before any change, and the folder is flushed after the
// restore's last change and before its closing message.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "data/restore_copy.h"
#include "form_harness.h"
#include "platform/forwarding_file_system.h"
#include "platform/path.h"
#include "repair/safety_copy.h"
#include "support/faulty_files.h"
#include "support/read_only_folder.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

namespace fs = std::filesystem;
using platform::JoinPath;
using testing::FormHarness;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using Files = std::map<std::string, std::string>;

const char kDone[] = "백업 파일을 재생하였습니다.";
const char kCopyFailed[] =
    "백업 파일을 재생하기 전에 안전 사본을 만들지 못하여 아무 파일도 바꾸지 "
    "않았습니다.\r\r재생 전 안전 사본";

bool IsIndex(const std::string& name) {
  const std::string ext = fs::path(name).extension().string();
  return ext == ".cdx" || ext == ".nsx" || ext == ".idx";
}

// The regular files of `dir` (not the backup folder), name to bytes; with
// `indexes` false, the index files left out.
Files Folder(const std::string& dir, bool indexes = true) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && (indexes || !IsIndex(name)))
      files[name] = ReadFile(e.path().string());
  }
  return files;
}

std::set<std::string> BackupNames(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(JoinPath(dir, "backup"), ec);
       !ec && it != fs::directory_iterator(); ++it)
    names.insert(it->path().filename().string());
  return names;
}

// The path of the safety copy a closing message names, or "".
std::string CopyNamedIn(const std::string& message, const std::string& dir) {
  const size_t at =
      message.find(JoinPath(dir, "backup") + platform::kPathSeparator);
  if (at == std::string::npos) return "";
  return message.substr(at, message.find('\r', at) - at);
}

std::vector<testing::LedgerRow> Entries(int n) {
  std::vector<testing::LedgerRow> rows;
  for (int i = 0; i < n; ++i)
    rows.push_back({"2023" + std::string(i % 12 < 9 ? "0" : "") +
                        std::to_string(i % 12 + 1) + "15",
                    "\xB0\xC5\xB7\xA1" + std::to_string(i % 7), "type",
                    "cont" + std::to_string(i % 5), "state", "who",
                    std::to_string(i * 100), "0"});
  return rows;
}

// An older backup: 100 entries, the tables of that time (who.dbf among them,
// which the newer folder no longer has) and tolva.ini; zipped in a folder of
// its own, as any backup from elsewhere.
std::string OlderBackup(const TempDir& old) {
  testing::WriteLedger(old.path(), Entries(100));
  for (const char* name : {"cont.dbf", "tong.dbf", "who.dbf", "tolva.ini"})
    WriteFile(old.File(name), std::string("older ") + name);
  repair::SafetyCopyRequest request;
  request.data_dir = old.path();
  request.files = {"main.dbf", "cont.dbf", "tong.dbf", "who.dbf", "tolva.ini"};
  request.when = repair::LocalNow();
  auto zip = repair::WriteSafetyCopy(platform::FileSystem::Default(), request);
  EXPECT_TRUE(zip.ok()) << zip.status().message();
  return zip.ok() ? *zip : "";
}

// The newer folder, as PamiroV2 leaves it: 600 entries, its tables and
// indexes, no who.dbf.
void NewerFolder(const TempDir& dir) {
  testing::WriteLedger(dir.path(), Entries(600));
  for (const char* name :
       {"cont.dbf", "tong.dbf", "georae.dbf", "tolva.ini", "main.cdx",
        "georae.cdx", "sp_ord.cdx", "prtformm.nsx"})
    WriteFile(dir.File(name), std::string("newer ") + name);
}

void UseBuiltUnzipLibrary(FormHarness& h) {
  // The tests run from the build tree, where the library is not beside them.
  h.module.ZipMaster2.settings().dll_directory =
      std::string(PAMIRO_BINARY_DIR) + "/src/zip";
}

// Presses the restore button with `archive` chosen; returns the safety copy
// the closing message names, after checking that it starts with the Part's
// text.
std::string Restore(FormHarness& h, const std::string& archive,
                    const std::string& dir) {
  h.ui.messages.clear();
  h.ui.chosen_files.push_back(archive);
  h.form.SpeedButton2Click();
  EXPECT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
  if (h.ui.messages.empty()) return "";
  const std::string& done = h.ui.messages.back();
  EXPECT_EQ(done.rfind(std::string(kDone) + "\r\r", 0), 0u) << done;
  EXPECT_NE(done.find("재생하기 전 상태로 되돌리려면 [백업 파일 재생]을 "
                      "누르고 이 파일을 고르십시오."),
            std::string::npos)
      << done;
  const std::string copy = CopyNamedIn(done, dir);
  EXPECT_TRUE(fs::exists(copy)) << done;
  EXPECT_NE(copy.find("before-restore-"), std::string::npos) << copy;
  return copy;
}

TEST(RestoreUndo, TheRestoresCopyGivesTheNewerFolderBack) {
  TempDir dir, old;
  NewerFolder(dir);
  const std::string backup = OlderBackup(old);
  ASSERT_FALSE(backup.empty());
  const Files newer = Folder(dir.path());
  FormHarness h(dir.path());
  UseBuiltUnzipLibrary(h);

  const std::string copy = Restore(h, backup, dir.path());
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(ReadFile(dir.File("main.dbf")), ReadFile(old.File("main.dbf")));
  EXPECT_EQ(ReadFile(dir.File("who.dbf")), "older who.dbf");

  Restore(h, copy, dir.path());
  // Every file byte for byte, who.dbf gone again; the indexes go with every
  // restore (PamiroV2 builds them again), so they are compared apart.
  Files want;
  for (const auto& [name, bytes] : newer)
    if (!IsIndex(name)) want[name] = bytes;
  EXPECT_TRUE(Folder(dir.path()) == want);
  EXPECT_FALSE(fs::exists(dir.File("who.dbf")));

  // The indexes the first restore deleted are in its copy, byte for byte.
  TempDir out;
  zip::TZipMaster& zip = h.module.ZipMaster2;
  zip.SetZipFilename(copy);
  zip.FSpecArgs() = {"main.cdx", "georae.cdx", "sp_ord.cdx", "prtformm.nsx"};
  zip.SetExtrBaseDir(out.path() + "/");
  zip.Extract();
  Files indexes;
  for (const auto& [name, bytes] : newer)
    if (IsIndex(name)) indexes[name] = bytes;
  EXPECT_TRUE(Folder(out.path()) == indexes);
}

// A 60-entry ledger whose third date the repair blanks; cont.dbf and tong.dbf
// beside it, and none of the other four tables, which the repair makes.
void LedgerWithoutFourTables(const TempDir& dir) {
  std::vector<testing::LedgerRow> rows = Entries(60);
  rows[2].gdate = "20230230";  // no such day
  testing::WriteLedger(dir.path(), rows);
  WriteFile(dir.File("cont.dbf"), "old cont");
  WriteFile(dir.File("tong.dbf"), "old tong");
}

TEST(RepairUndo, TheRepairsCopyTakesAwayTheTablesItMade) {
  TempDir dir;
  LedgerWithoutFourTables(dir);
  const Files before = Folder(dir.path());
  FormHarness h(dir.path());
  UseBuiltUnzipLibrary(h);

  h.form.SpeedButton1Click();
  ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
  ASSERT_EQ(h.ui.messages.size(), 3u);
  for (const char* made : {"georae.dbf", "type.dbf", "state.dbf", "who.dbf"})
    EXPECT_TRUE(fs::exists(dir.File(made))) << made;
  ASSERT_TRUE(Folder(dir.path()) != before);
  const std::string copy = CopyNamedIn(h.ui.messages[2], dir.path());
  ASSERT_TRUE(fs::exists(copy)) << h.ui.messages[2];

  Restore(h, copy, dir.path());
  EXPECT_TRUE(Folder(dir.path()) == before)
      << "the folder is byte for byte as before the repair";
}

// ---------------------------------------------------------------------------
// A copy that cannot be made: nothing is replaced or deleted.

// Every write into a file of the backup folder fails, as on a full disk.
class FullBackupDisk : public testing::FaultyFiles {
 public:
  explicit FullBackupDisk(const std::string& backup) {
    fail_write = [backup](const std::string& path, uint64_t, size_t) {
      return path.rfind(backup, 0) == 0;
    };
  }
  // The copy's temporary file is made new.
  Result<std::unique_ptr<platform::File>> CreateNew(
      const std::string& path) override {
    return Wrapped(base().CreateNew(path), /*made_new=*/true);
  }
};

TEST(RestoreCopyFails, ReplacesNothingAndSaysWhy) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "disk full" : "read-only backup folder");
    TempDir dir, old;
    NewerFolder(dir);
    const std::string backup = JoinPath(dir.path(), "backup");
    fs::create_directory(backup);
    const std::string archive = JoinPath(backup, "older.zip");
    fs::copy_file(OlderBackup(old), archive);
    const Files newer = Folder(dir.path());
    testing::ReadOnlyFolder read_only(backup);
    FullBackupDisk full_disk(backup);
    FormHarness h(
        dir.path(),
        full ? static_cast<platform::FileSystem&>(full_disk) : read_only);
    UseBuiltUnzipLibrary(h);

    h.ui.chosen_files.push_back(archive);
    h.form.SpeedButton2Click();
    EXPECT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
    ASSERT_EQ(h.ui.messages.size(), 1u);
    EXPECT_EQ(h.ui.messages[0].rfind(kCopyFailed, 0), 0u) << h.ui.messages[0];
    EXPECT_TRUE(Folder(dir.path()) == newer);
    EXPECT_EQ(BackupNames(dir.path()), std::set<std::string>{"older.zip"});
  }
}

// ---------------------------------------------------------------------------
// The folder is flushed after the restore's last change, before it says done.

class RecordingFolder : public platform::ForwardingFileSystem {
 public:
  // Whose messages the events count.
  const testing::ScriptedUi* ui = nullptr;
  struct Event {
    std::string what, path;
    size_t messages_before;  // how many messages had been shown
  };
  std::vector<Event> events;

  Status RemoveFile(const std::string& path) override {
    Note("change", path);
    return ForwardingFileSystem::RemoveFile(path);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    Note("change", to);
    return ForwardingFileSystem::Rename(from, to);
  }
  Status RenameNoReplace(const std::string& from,
                         const std::string& to) override {
    Note("change", to);
    return ForwardingFileSystem::RenameNoReplace(from, to);
  }
  Result<std::unique_ptr<platform::File>> CreateNew(
      const std::string& path) override {
    Note("change", path);
    return ForwardingFileSystem::CreateNew(path);
  }
  Status SyncDirectory(const std::string& dir) override {
    Note("sync", dir);
    return ForwardingFileSystem::SyncDirectory(dir);
  }

 private:
  void Note(const char* what, const std::string& path) {
    events.push_back({what, path, ui ? ui->messages.size() : 0});
  }
};

TEST(RestoreFlush, TheFolderIsFlushedAfterItsLastChangeBeforeTheMessage) {
  TempDir dir, old;
  NewerFolder(dir);
  const std::string backup = OlderBackup(old);
  RecordingFolder recording;
  FormHarness h(dir.path(), recording);
  recording.ui = &h.ui;
  UseBuiltUnzipLibrary(h);
  Restore(h, backup, dir.path());
  const size_t closing = h.ui.messages.size() - 1;

  // The last change in the data folder itself (the backup folder's are the
  // copy's, which flushes its own), and what follows it before the message.
  const std::string& folder = h.form.DataDir();
  size_t last_change = 0;
  bool changed = false;
  for (size_t i = 0; i < recording.events.size(); ++i) {
    const auto& e = recording.events[i];
    if (e.what == "change" &&
        platform::DirectoryPart(e.path) == folder + platform::kPathSeparator) {
      last_change = i;
      changed = true;
    }
  }
  ASSERT_TRUE(changed) << "the restore deleted indexes in the folder";
  bool synced = false;
  for (size_t i = last_change + 1; i < recording.events.size(); ++i) {
    const auto& e = recording.events[i];
    if (e.what == "sync" && e.path == folder && e.messages_before <= closing)
      synced = true;
  }
  EXPECT_TRUE(synced);
  EXPECT_LE(recording.events[last_change].messages_before, closing);
}

}  // namespace
}  // namespace pamiro::app
