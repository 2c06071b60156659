// The data folder as users really have it: started where there is no
// main.dbf (the Downloads folder, a temporary folder holding the exe alone),
// a folder missing cont.dbf and tong.dbf, a path with Hangul names at the
// engine's limit and just past it, and files or folders that refuse writes.
// Every refusal is one Korean message and leaves every byte as it was.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "app/startup.h"
#include "common/cp949.h"
#include "data_folder_support.h"
#include "form_harness.h"
#include "platform/data_folder_places.h"
#include "platform/forwarding_file_system.h"
#include "repair/repair_workflow.h"
#include "repair/safety_copy.h"
#include "support/held_by_child.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"
#include "support/temporary_folder_guard.h"
#include "ui/refusal_messages.h"

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace pamiro::app {
namespace {

using platform::JoinPath;
using testing::FilesIn;
using testing::FormHarness;
using testing::GetFile;
using testing::PutFile;
using testing::TempDir;

const std::vector<testing::LedgerRow> kRows = {
    {"20240101", "가게", "식비", "커피", "카드", "엄마", "0", "4500"},
    {"20240102", "회사", "급여", "월급", "현금", "아빠", "300", "0"},
    {"2024O1O3", "가게", "식비", "bad,date", "카드", "엄마", "1,0", "2"}};

struct StartCase {
  const char* label;
  bool in_temp;                    // else a Downloads-like folder
  std::vector<std::string> files;  // created
  std::string held;                // held by another program
  StartupCheck expected;
};

class StartIn : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartIn, TellsNotDataFolderMissingAndHeldApart) {
  const StartCase& c = GetParam();
  // The system's temporary folder and a Downloads folder beside it, both of
  // the test's own, wherever the tree was checked out.
  TempDir base;
  std::filesystem::create_directories(base.File("temp"));
  testing::TemporaryFolderGuard temp_folder(base.File("temp"));
  const std::string dir =
      base.File(c.in_temp ? "temp/Temp1_pamiro-repair.zip" : "Downloads");
  std::filesystem::create_directories(dir);
  for (const std::string& f : c.files) PutFile(JoinPath(dir, f), "x");
  std::unique_ptr<testing::HeldByChild> holder;
  if (!c.held.empty())
    holder =
        std::make_unique<testing::HeldByChild>(JoinPath(dir, c.held), O_RDONLY);
  EXPECT_EQ(CheckDataFiles(testing::Fs(), dir), c.expected);

  testing::ScriptedUi ui;
  Tfmfman form(ui, testing::Fs());
  form.FormCreate(JoinPath(dir, ""));
  const bool ready = c.expected == StartupCheck::kReady;
  EXPECT_EQ(ui.IsButtonEnabled(Button::kRepair), ready);
  EXPECT_EQ(ui.IsButtonEnabled(Button::kRestore), ready);
  EXPECT_TRUE(ui.IsButtonEnabled(Button::kResetIndexes));
  EXPECT_EQ(form.InDataFolder(), c.expected != StartupCheck::kNotDataFolder);
  if (ready) {
    EXPECT_TRUE(ui.messages.empty());
    return;
  }
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string& text = ui.messages[0];
  if (c.expected == StartupCheck::kFilesHeld) {
    EXPECT_EQ(text, kInUseMessage);
    return;
  }
  EXPECT_EQ(text.find("PamiroV2 를 종료"), std::string::npos);
  EXPECT_NE(text.find("PamiroV2의 자료 폴더가 아닙니다"), std::string::npos);
  EXPECT_NE(text.find(form.DataDir()), std::string::npos) << text;
  EXPECT_NE(text.find("main.dbf가 있는"), std::string::npos);
  EXPECT_EQ(text.find("먼저 압축을 푸십시오") != std::string::npos, c.in_temp)
      << text;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, StartIn,
    ::testing::Values(
        StartCase{"Downloads",
                  false,
                  {"photo.jpg", "pamiro-repair.exe"},
                  "",
                  StartupCheck::kNotDataFolder},
        StartCase{"ExeAloneInTemp",
                  true,
                  {"pamiro-repair.exe"},
                  "",
                  StartupCheck::kNotDataFolder},
        StartCase{"NoContNoTong", true, {"main.dbf"}, "", StartupCheck::kReady},
        StartCase{"NoTong",
                  false,
                  {"main.dbf", "cont.dbf"},
                  "",
                  StartupCheck::kReady},
        StartCase{"HeldTong",
                  true,
                  {"main.dbf", "cont.dbf", "tong.dbf"},
                  "tong.dbf",
                  StartupCheck::kFilesHeld},
        StartCase{"HeldLedgerWithoutCont",
                  true,
                  {"main.dbf"},
                  "main.dbf",
                  StartupCheck::kFilesHeld}),
    [](const ::testing::TestParamInfo<StartCase>& info) {
      return std::string(info.param.label);
    });

// kRows with their texts in code page 949, as the application stores them.
std::vector<testing::LedgerRow> StoredRows() {
  std::vector<testing::LedgerRow> rows = kRows;
  for (testing::LedgerRow& r : rows) {
    for (std::string* text : {&r.georae, &r.type, &r.cont, &r.state, &r.who})
      *text = Utf8ToCp949(*text).value();
  }
  return rows;
}

// A ledger in `dir`, made in an ASCII folder and copied in through the
// platform, with cont.dbf and tong.dbf beside it unless `lookups` is false.
void LayOut(const std::string& dir, bool lookups = true) {
  TempDir ascii;
  testing::WriteLedger(ascii.path(), StoredRows());
  PutFile(JoinPath(dir, "main.dbf"), testing::ReadFile(ascii.File("main.dbf")));
  if (!lookups) return;
  PutFile(JoinPath(dir, "cont.dbf"), "old cont");
  PutFile(JoinPath(dir, "tong.dbf"), "old tong");
}

// The one safety copy in the backup folder of `dir`.
std::string TheSafetyCopy(const std::string& dir) {
  auto list = testing::Fs().List(JoinPath(dir, "backup"), "*.zip", 0);
  return list.ok() && list->size() == 1
             ? JoinPath(JoinPath(dir, "backup"), (*list)[0].name)
             : "";
}

void UseBuiltUnzipLibrary(FormHarness& h) {
  h.module.ZipMaster2.settings().dll_directory =
      std::string(PAMIRO_BINARY_DIR) + "/src/zip";
}

// A folder with Hangul names whose georae.dbf - the longest name the engine
// opens - measures `engine_bytes` in the system's code page: the engine's 255
// bytes, as the engine always counted them (2 bytes a syllable on a Korean
// Windows, 3 in UTF-8 elsewhere).
std::string FolderForEngineBytes(const TempDir& base, size_t engine_bytes) {
#ifdef _WIN32
  EXPECT_EQ(GetACP(), 949u) << "these cases are laid out for a Korean Windows";
  const size_t hangul = 2;
#else
  const size_t hangul = 3;
#endif
  std::string korean;  // 20 syllables
  for (int i = 0; i < 4; ++i) korean += "김영희문서";
  // base/korean/korean/ppp.../georae.dbf
  const size_t fixed = base.path().size() + 1 + 20 * hangul + 1 + 20 * hangul +
                       1 + 1 + std::string("georae.dbf").size();
  EXPECT_LT(fixed, engine_bytes);
  std::string dir = base.path();
  for (const std::string& part :
       {korean, korean, std::string(engine_bytes - fixed, 'p')}) {
    dir = JoinPath(dir, part);
    EXPECT_TRUE(testing::Fs().CreateDirectory(dir).ok()) << dir;
  }
  return dir;
}

TEST(PathLimit, JustPastTheEngineLimitIsRefusedBeforeAnyChange) {
  TempDir base;
  const std::string dir = FolderForEngineBytes(base, 256);
  LayOut(dir);
  const auto before = FilesIn(dir);
  FormHarness h(dir);
  UseBuiltUnzipLibrary(h);
  h.ui.chosen_files.push_back(JoinPath(dir, "any.zip"));

  h.form.SpeedButton1Click();
  h.form.SpeedButton2Click();
  EXPECT_EQ(h.ui.messages, (std::vector<std::string>{PathTooLongMessage(dir),
                                                     PathTooLongMessage(dir)}));
  EXPECT_TRUE(h.ui.errors.empty());
  EXPECT_TRUE(h.ui.file_requests.empty()) << "refused before the dialog";
  EXPECT_EQ(FilesIn(dir), before);
  EXPECT_FALSE(testing::DirectoryExists(JoinPath(dir, "backup")));
  EXPECT_TRUE(h.ui.IsButtonEnabled(Button::kRepair));
}

TEST(PathLimit, JustInsideTheEngineLimitIsRepairedAndRestored) {
  TempDir base;
  const std::string dir = FolderForEngineBytes(base, 255);
  LayOut(dir);
  const std::string ledger = GetFile(JoinPath(dir, "main.dbf"));
  FormHarness h(dir);
  UseBuiltUnzipLibrary(h);

  h.form.SpeedButton1Click();
  ASSERT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
  ASSERT_EQ(h.ui.messages.size(), 3u) << h.ui.messages[0];
  EXPECT_EQ(h.ui.messages[2].rfind(repair::kRepairDone, 0), 0u);
  for (const char* table : repair::kRepairedTables)
    EXPECT_TRUE(testing::Fs().FileExists(JoinPath(dir, table))) << table;
  EXPECT_NE(GetFile(JoinPath(dir, "main.dbf")), ledger) << "repaired";

  const std::string copy = TheSafetyCopy(dir);
  ASSERT_FALSE(copy.empty());
  h.ui.messages.clear();
  h.ui.chosen_files.push_back(copy);
  h.form.SpeedButton2Click();
  ASSERT_FALSE(h.ui.messages.empty());
  // The Part's text, then the line naming the restore's safety copy.
  EXPECT_EQ(h.ui.messages.back().rfind("백업 파일을 재생하였습니다.\r\r", 0),
            0u)
      << h.ui.messages.back();
  EXPECT_EQ(GetFile(JoinPath(dir, "main.dbf")), ledger);
  EXPECT_EQ(GetFile(JoinPath(dir, "cont.dbf")), "old cont");
}

// The tool starts without cont.dbf and tong.dbf; the restore puts them back
// from a backup, and the repair makes them again.
TEST(MissingTables, StartAndAreRestoredOrMadeAgain) {
  TempDir dir, elsewhere;
  LayOut(dir.path(), /*lookups=*/false);
  PutFile(elsewhere.File("cont.dbf"), "backed-up cont");
  PutFile(elsewhere.File("tong.dbf"), "backed-up tong");
  repair::SafetyCopyRequest request;
  request.data_dir = elsewhere.path();
  request.files = {"cont.dbf", "tong.dbf"};
  request.when = repair::LocalNow();
  auto backup = repair::WriteSafetyCopy(testing::Fs(), request);
  ASSERT_TRUE(backup.ok()) << backup.status().message();

  FormHarness h(dir.path());
  UseBuiltUnzipLibrary(h);
  EXPECT_TRUE(h.ui.IsButtonEnabled(Button::kRestore));
  EXPECT_FALSE(h.ui.closed);
  h.ui.chosen_files.push_back(*backup);
  h.form.SpeedButton2Click();
  // The Part's text, then the line naming the restore's safety copy.
  EXPECT_EQ(h.ui.messages.back().rfind("백업 파일을 재생하였습니다.\r\r", 0),
            0u)
      << h.ui.messages.back();
  EXPECT_EQ(GetFile(dir.File("cont.dbf")), "backed-up cont");
  EXPECT_EQ(GetFile(dir.File("tong.dbf")), "backed-up tong");

  TempDir bare;
  LayOut(bare.path(), /*lookups=*/false);
  FormHarness r(bare.path());
  r.form.SpeedButton1Click();
  ASSERT_TRUE(r.ui.errors.empty()) << r.ui.errors[0];
  EXPECT_EQ(r.ui.messages.back().rfind(repair::kRepairDone, 0), 0u);
  EXPECT_TRUE(testing::Fs().FileExists(bare.File("cont.dbf")));
  EXPECT_TRUE(testing::Fs().FileExists(bare.File("tong.dbf")));
}

// A file system on which the data folder takes no new file, or one file is
// refused as a protected folder refuses it (neither held nor read-only):
// what the super-user cannot lay out on a real disk.
class Refusing : public platform::ForwardingFileSystem {
 public:
  Refusing(std::string dir, std::string denied_file)
      : dir_(std::move(dir)), denied_(std::move(denied_file)) {}
  Result<std::unique_ptr<platform::File>> Open(const std::string& path,
                                               platform::Access access,
                                               platform::Share share) override {
    if (!denied_.empty() && access == platform::Access::kReadWrite &&
        path == denied_)
      return Status::IOError(path + ": Access is denied. (5)");
    return ForwardingFileSystem::Open(path, access, share);
  }
  Result<std::unique_ptr<platform::File>> CreateUnnamed(
      const std::string& dir) override {
    if (denied_.empty() && dir == dir_)
      return Status::IOError(dir + ": Access is denied. (5)");
    return ForwardingFileSystem::CreateUnnamed(dir);
  }
  Result<std::unique_ptr<platform::File>> CreateNew(
      const std::string& path) override {
    if (denied_.empty() && path.rfind(dir_, 0) == 0)
      return Status::IOError(path + ": Access is denied. (5)");
    return ForwardingFileSystem::CreateNew(path);
  }

 private:
  std::string dir_, denied_;
};

enum class Obstacle {
  kReadOnlyLedger,
  kReadOnlyCont,
  kHeldLedger,
  kDeniedLedger,
  kReadOnlyFolder
};

struct RefusalCase {
  const char* label;
  Obstacle obstacle;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsOneKoreanMessageAndChangesNothing) {
  const Obstacle obstacle = GetParam().obstacle;
  TempDir dir;
  LayOut(dir.path());
  PutFile(dir.File("main.cdx"), "the ledger's index");
  const std::string ledger = JoinPath(dir.path(), "main.dbf");
  const std::string cont = JoinPath(dir.path(), "cont.dbf");
  namespace sfs = std::filesystem;
  const auto read_only = [](const std::string& path) {
    sfs::permissions(path,
                     sfs::perms::owner_write | sfs::perms::group_write |
                         sfs::perms::others_write,
                     sfs::perm_options::remove);
  };
  if (obstacle == Obstacle::kReadOnlyLedger) read_only(ledger);
  if (obstacle == Obstacle::kReadOnlyCont) read_only(cont);
  Refusing fs(obstacle == Obstacle::kReadOnlyFolder ? dir.path() : "\x01",
              obstacle == Obstacle::kDeniedLedger ? ledger : "");
  const auto before = FilesIn(dir.path());
  FormHarness h(dir.path(), fs);
  std::unique_ptr<testing::HeldByChild> holder;
  if (obstacle == Obstacle::kHeldLedger)  // taken after the tool started
    holder = std::make_unique<testing::HeldByChild>(ledger, O_RDWR);

  h.form.SpeedButton1Click();
  std::string expected;
  switch (obstacle) {
    case Obstacle::kReadOnlyLedger:
      expected = FileRefusalMessage(ledger, platform::WriteRefusal::kReadOnly,
                                    "치료를");
      break;
    case Obstacle::kReadOnlyCont:
      expected =
          FileRefusalMessage(cont, platform::WriteRefusal::kReadOnly, "치료를");
      break;
    case Obstacle::kHeldLedger:
      expected =
          FileRefusalMessage(ledger, platform::WriteRefusal::kHeld, "치료를");
      break;
    case Obstacle::kDeniedLedger:
      expected =
          FileRefusalMessage(ledger, platform::WriteRefusal::kDenied, "치료를");
      break;
    case Obstacle::kReadOnlyFolder:
      expected = FolderRefusalMessage(dir.path(), "치료를");
      break;
  }
  ASSERT_EQ(h.ui.messages.size(), 1u);
  EXPECT_EQ(h.ui.messages[0].rfind(expected, 0), 0u) << h.ui.messages[0];
  EXPECT_TRUE(h.ui.errors.empty()) << h.ui.errors[0];
  EXPECT_EQ(h.ui.password_dialogs, 0);
  EXPECT_EQ(FilesIn(dir.path()), before);
  if (obstacle == Obstacle::kReadOnlyFolder) {
    // The folder takes no file: nothing at all is written, not even a report.
    EXPECT_EQ(h.ui.messages[0], expected);
    EXPECT_FALSE(testing::DirectoryExists(dir.File("backup")));
  } else {
    // A file refused: the short report of why is the one file written, and
    // the box names it after the refusal.
    const auto written = FilesIn(dir.File("backup"));
    ASSERT_EQ(written.size(), 1u);
    const std::string report = written.begin()->first;
    EXPECT_EQ(report.substr(report.size() - 5), ".html");
    EXPECT_NE(h.ui.messages[0].find(report, expected.size()),
              std::string::npos);
    EXPECT_EQ(written.begin()->second.find("<script"), std::string::npos);
  }
  EXPECT_TRUE(h.ui.IsButtonEnabled(Button::kRepair));

  if (obstacle != Obstacle::kReadOnlyFolder) return;
  h.ui.messages.clear();
  h.form.SpeedButton2Click();
  EXPECT_EQ(h.ui.messages, std::vector<std::string>{FolderRefusalMessage(
                               dir.path(), "백업 파일 재생을")});
  EXPECT_TRUE(h.ui.file_requests.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, Refusal,
    ::testing::Values(RefusalCase{"ReadOnlyLedger", Obstacle::kReadOnlyLedger},
                      RefusalCase{"ReadOnlyCont", Obstacle::kReadOnlyCont},
                      RefusalCase{"HeldLedger", Obstacle::kHeldLedger},
                      RefusalCase{"DeniedLedger", Obstacle::kDeniedLedger},
                      RefusalCase{"ReadOnlyFolder", Obstacle::kReadOnlyFolder}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) {
      return std::string(info.param.label);
    });

// The diagnosis makes the same test at the moment it needs the ledger, for a
// file that changed after the preflight: the Korean refusal, -1, no data file
// changed, instead of an English open error; the short report of why is the
// only file written, in the backup folder, and the message names it.
TEST(DiagnoseRefusal, ALedgerThatTurnedReadOnlyIsRefusedInKorean) {
  TempDir dir;
  LayOut(dir.path());
  const std::string ledger = JoinPath(dir.path(), "main.dbf");
  std::filesystem::permissions(ledger,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  const auto before = FilesIn(dir.path());
  ApplyDateConvention(true);  // as start-up does: the records' dates read
  testing::ScriptedUi ui;
  repair::DiagnoseContext context{testing::Fs(), ui, nullptr, 2024, {}, {},
                                  nullptr};
  EXPECT_EQ(repair::DiagnoseFile(context, ledger), -1);
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string refusal =
      FileRefusalMessage(ledger, platform::WriteRefusal::kReadOnly, "치료를");
  EXPECT_EQ(ui.messages[0].rfind(refusal, 0), 0u) << ui.messages[0];
  EXPECT_EQ(FilesIn(dir.path()), before);
  const auto written = FilesIn(dir.File("backup"));
  ASSERT_EQ(written.size(), 1u);
  const std::string report = written.begin()->first;
  EXPECT_EQ(report.substr(report.size() - 5), ".html");
  EXPECT_NE(ui.messages[0].find(report, refusal.size()), std::string::npos);
}

#ifdef _WIN32
// A VirtualStore copy of the ledger, laid out by hand under a LOCALAPPDATA of
// the test's own, is named before anything is done; the tool still starts.
TEST(VirtualStore, TheRedirectedLedgerIsNamedAtStart) {
  TempDir local, dir;
  LayOut(dir.path());
  SetEnvironmentVariableW(L"LOCALAPPDATA",
                          platform::Widen(local.path()).c_str());
  const std::string store =
      platform::VirtualStoreFolder(local.path(), dir.path());
  std::filesystem::create_directories(std::filesystem::u8path(store));
  PutFile(JoinPath(store, "main.dbf"), "what PamiroV2 really wrote");

  testing::ScriptedUi ui;
  Tfmfman form(ui, testing::Fs());
  form.FormCreate(JoinPath(dir.path(), ""));
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0],
            VirtualStoreMessage(JoinPath(store, "main.dbf"),
                                JoinPath(dir.path(), "main.dbf")));
  EXPECT_TRUE(ui.IsButtonEnabled(Button::kRepair));
}
#endif

}  // namespace
}  // namespace pamiro::app
