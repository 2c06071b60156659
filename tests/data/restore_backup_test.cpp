// The restore button from end to end with the real unzip library: which files
// of the data directory are replaced (checked byte for byte against the
// payloads the archives were made from), which stay, which index files go,
// and what the user is told, for archives made by zip and by Python's zipfile.
#include "data/restore_backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/path.h"
#include "support/dialog_queue_ui.h"
#include "support/held_by_child.h"
#include "support/read_only_folder.h"
#include "support/zip_test_files.h"
#include "zip/unzdll/unz_request.h"
#include "zip/zip_texts.h"

namespace pamiro {
namespace {

using pamiro::testing::ArchivePath;
using pamiro::testing::DialogQueueUi;
using pamiro::testing::HeldByChild;
using pamiro::testing::ListNames;
using pamiro::testing::PayloadPath;
using pamiro::testing::ReadAll;
using pamiro::testing::ScratchDir;
using pamiro::testing::WriteAll;

const char kDone[] = "백업 파일을 재생하였습니다.";
// The closing messages of a restore that left files as they were.
const char kNone[] = "백업 파일을 재생하지 못하였습니다.";
const char kPart[] = "백업 파일의 일부만 재생하였습니다.";
const char kListed[] =
    "\r\r아래 파일은 바꾸지 못하여 원래 내용 그대로 남아 있습니다.";
const std::vector<std::string> kIndexes = {
    "main.cdx", "georae.cdx", "type.cdx", "cont.cdx",
    "who.cdx",  "state.cdx",  "tong.cdx", "sp_ord.cdx"};

std::string OldContent(const std::string& name) {
  return "old contents of " + name + "\x1a\xff";
}

class RestoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = sandbox_.path() + "/data";
    ASSERT_TRUE(std::filesystem::create_directory(data_dir_));
    for (const char* name : kRestoreSet) WriteAll(Path(name), OldContent(name));
    for (const std::string& name : kIndexes)
      WriteAll(Path(name), "index " + name);
  }
  std::string Path(const std::string& name) const {
    return data_dir_ + "/" + name;
  }

  // Presses the restore button with `archive` chosen in the dialog.
  void Restore(zip::TZipMaster& zm, const std::string& archive) {
    ui_.file_answers.push_back(archive);
    RunRestoreButton(zm, data_dir_, ui_);
  }

  // Every file of the restore set holds its payload when it is in `restored`
  // and its old bytes otherwise; prtformm.nsx and the indexes are gone, and
  // nothing else is in the data directory or beside it.
  void ExpectDataDir(const std::set<std::string>& restored) {
    std::set<std::string> expected_names;
    for (const char* name : kRestoreSet) {
      if (std::string(name) == "prtformm.nsx") continue;
      expected_names.insert(name);
      std::string want =
          restored.count(name) ? ReadAll(PayloadPath(name)) : OldContent(name);
      std::string got = ReadAll(Path(name));
      EXPECT_TRUE(got == want)
          << name << ": " << got.size() << " bytes, expected " << want.size()
          << (restored.count(name) ? " (restored)" : " (old)");
      EXPECT_TRUE(std::filesystem::is_regular_file(
          std::filesystem::symlink_status(Path(name))))
          << name;
    }
    EXPECT_EQ(ListNames(data_dir_), expected_names);
    EXPECT_EQ(ListNames(sandbox_.path()), std::set<std::string>{"data"});
  }

  // Each message contains its expected text, in order; the last is the
  // closing message, which starts with `done` (and is no more than kDone when
  // that is all it is to say).
  void ExpectMessages(std::vector<std::string> parts,
                      const std::string& done = kDone) {
    ASSERT_EQ(ui_.messages.size(), parts.size() + 1)
        << ::testing::PrintToString(ui_.messages);
    for (size_t i = 0; i < parts.size(); ++i) {
      EXPECT_NE(ui_.messages[i].find(parts[i]), std::string::npos)
          << ui_.messages[i];
    }
    const std::string& last = ui_.messages.back();
    EXPECT_EQ(last.rfind(done, 0), 0u) << last;
    if (done == kDone) {
      EXPECT_EQ(last, kDone);
    } else {
      EXPECT_EQ(last.find(kDone), std::string::npos) << last;
    }
  }

  ScratchDir sandbox_;
  std::string data_dir_;
  DialogQueueUi ui_;
};

struct RestoreCase {
  const char* archive;
  std::set<std::string> restored;
  std::vector<std::string> messages;  // texts the component's messages contain
  std::string done = kDone;           // how the closing message starts
};

class RestoreTest : public RestoreFixture,
                    public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, RestoresExactlyTheKnownFilesTheArchiveHolds) {
  const RestoreCase& c = GetParam();
  zip::TZipMaster zm(ui_);
  zm.LoadUnzDll();
  ASSERT_TRUE(ui_.messages.empty()) << ui_.messages[0];
  Restore(zm, ArchivePath(c.archive));
  ExpectDataDir(c.restored);
  ExpectMessages(c.messages, c.done);
}

const char kUnreadable[] = "압축 파일을 읽을 수 없습니다.";
const char kNoName[] = "풀 압축 파일이 지정되지 않았습니다.";
const char kFailed[] = "압축을 풀지 못하였습니다.";

INSTANTIATE_TEST_SUITE_P(
    Archives, RestoreTest,
    ::testing::Values(
        RestoreCase{"capitals.zip", {"main.dbf", "cont.dbf", "tolva.ini"}, {}},
        RestoreCase{"subdir.zip", {"main.dbf", "georae.dbf"}, {}},
        RestoreCase{"domain.zip", {}, {}}, RestoreCase{"none.zip", {}, {}},
        RestoreCase{"boundary.zip", {}, {}},
        RestoreCase{"nsx.zip", {"dmemo.nsx", "prtformm.dbf"}, {}},
        RestoreCase{
            "mixed.zip",
            {"main.dbf", "cont.dbf", "type.dbf", "who.dbf", "state.dbf"},
            {}},
        RestoreCase{"duplicate.zip", {"main.dbf"}, {}},
        RestoreCase{"zip64.zip", {"main.dbf", "tong.dbf"}, {}},
        RestoreCase{"cp949.zip", {"main.dbf"}, {}},
        RestoreCase{"prefix.zip", {"main.dbf", "cont.dbf"}, {"앞에"}},
        RestoreCase{"suffix.zip", {"main.dbf", "cont.dbf"}, {"뒤에"}},
        RestoreCase{"sfx.zip", {"tong.dbf"}, {"앞에"}},
        RestoreCase{"truncated.zip", {}, {kUnreadable, kNoName}, kNone},
        RestoreCase{"notzip.zip", {}, {kUnreadable, kNoName}, kNone},
        RestoreCase{"missing.zip", {}, {kUnreadable, kNoName}, kNone},
        RestoreCase{"split.zip", {}, {"여러 조각으로", kNoName}, kNone},
        RestoreCase{"badcrc-stored.zip", {"cont.dbf"}, {kFailed}, kPart},
        RestoreCase{"badcrc-deflated.zip", {"cont.dbf"}, {kFailed}, kPart},
        RestoreCase{"traversal.zip",
                    {"main.dbf", "cont.dbf", "georae.dbf", "who.dbf"},
                    {}},
        RestoreCase{"symlink.zip", {"who.dbf"}, {kFailed}, kPart},
        RestoreCase{"encrypted.zip", {}, {kFailed}, kNone}),
    [](const auto& info) {
      std::string n = info.param.archive;
      n = n.substr(0, n.find('.'));
      n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
      return n;
    });

TEST_F(RestoreFixture, FailureMessageNamesEachFileNotRestored) {
  struct Case {
    const char* archive;
    std::vector<std::string> named;
    std::string reason;
  } cases[] = {
      {"badcrc-stored.zip", {"main.dbf"}, "손상"},
      {"badcrc-deflated.zip", {"main.dbf"}, "손상"},
      {"symlink.zip", {"main.dbf", "cont.dbf"}, "링크"},
      {"encrypted.zip", {"main.dbf"}, "암호"},
  };
  for (const Case& c : cases) {
    ui_.messages.clear();
    zip::TZipMaster zm(ui_);
    Restore(zm, ArchivePath(c.archive));
    ASSERT_EQ(ui_.messages.size(), 2u) << c.archive;
    // The component's message, then the closing one: each names every file
    // left as it was, one a line, with the reason, and no other file.
    for (const std::string& msg : ui_.messages) {
      for (const std::string& name : c.named)
        EXPECT_NE(msg.find("\r" + name + ": "), std::string::npos) << msg;
      EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
      EXPECT_EQ(msg.find("who.dbf"), std::string::npos) << msg;
    }
    EXPECT_NE(ui_.messages[1].find(kListed), std::string::npos);
    EXPECT_EQ(ui_.messages[1].find(kDone), std::string::npos);
  }
}

TEST_F(RestoreFixture,
       FilesAnotherProgramHoldsStayAndTheClosingMessageNamesThem) {
  zip::TZipMaster zm(ui_);
  {
    HeldByChild main_held(Path("main.dbf"), O_RDWR);
    HeldByChild cont_held(Path("cont.dbf"), O_RDONLY);
    Restore(zm, ArchivePath("mixed.zip"));
  }
  // The others are restored; the held ones keep every byte; no temporary file.
  ExpectDataDir({"type.dbf", "who.dbf", "state.dbf"});
  ASSERT_EQ(ui_.messages.size(), 1u) << ::testing::PrintToString(ui_.messages);
  const std::string held =
      ": 다른 프로그램이 사용 중입니다(그 프로그램을 종료한 후 다시 "
      "실행하십시오)";
  EXPECT_EQ(ui_.messages[0], std::string(kPart) + kListed + "\rmain.dbf" +
                                 held + "\rcont.dbf" + held);
}

// A data folder the restore may not write: every requested file is named with
// the reason, each keeps its bytes, and nothing reads as done. The folder
// refuses through the file system, in the unzip library's requests and in
// the restore's own steps, so no user's bypass of the permission bits lets a
// write through.
TEST_F(RestoreFixture, AFolderItMayNotWriteNamesEveryFile) {
  zip::TZipMaster zm(ui_);
  zm.settings().unz_dll_name = PAMIRO_READ_ONLY_FOLDER_UNZDLL;
  testing::ReadOnlyFolder refusing(data_dir_);
  ui_.file_answers.push_back(ArchivePath("mixed.zip"));
  RunRestoreButton(zm, data_dir_, ui_, refusing);
  for (const char* name : kRestoreSet)
    EXPECT_EQ(ReadAll(Path(name)), OldContent(name)) << name;
  ASSERT_FALSE(ui_.messages.empty());
  const std::string& done = ui_.messages.back();
  EXPECT_EQ(done.rfind(std::string(kNone) + kListed, 0), 0u) << done;
  for (const char* name :
       {"main.dbf", "cont.dbf", "type.dbf", "who.dbf", "state.dbf"})
    EXPECT_NE(done.find(std::string("\r") + name +
                        ": 파일을 쓸 수 없습니다(폴더의 쓰기 권한과 디스크의 "
                        "빈 공간을 확인하십시오) ("),
              std::string::npos)
        << name << " in " << done;
}

// The reason each kind of failure gives, with what the user can do about it.
TEST_F(RestoreFixture, EachFailureGivesItsReason) {
  namespace fs = std::filesystem;
  fs::permissions(Path("who.dbf"), fs::perms::owner_write,
                  fs::perm_options::remove);  // the read-only attribute
  struct Case {
    zip::FileFailure failure;
    std::string reason;
  } cases[] = {
      {{"main.dbf", UNZ_ERR_IN_USE, "held"},
       "다른 프로그램이 사용 중입니다(그 프로그램을 종료한 후 다시 "
       "실행하십시오)"},
      {{"who.dbf", UNZ_ERR_WRITE, "Access is denied."},
       "읽기 전용 파일입니다(파일의 속성에서 읽기 전용을 해제한 후 다시 "
       "실행하십시오)"},
      {{"cont.dbf", UNZ_ERR_WRITE, "No space left on device"},
       "파일을 쓸 수 없습니다(폴더의 쓰기 권한과 디스크의 빈 공간을 "
       "확인하십시오) (No space left on device)"},
      {{"tong.dbf", UNZ_ERR_DATA, "CRC error"},
       "압축 데이터가 손상되었거나 읽을 수 없습니다(CRC, 크기 또는 읽기 오류) "
       "(CRC error)"},
      {{"type.dbf", zip::kNoUsableLibrary, ""},
       "압축 풀기 라이브러리를 쓸 수 없습니다"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NotRestoredReason(c.failure, data_dir_,
                                platform::FileSystem::Default()),
              c.reason)
        << c.failure.name;
}

TEST(RestoreDoneTextTest, SaysDoneOnlyWhenNothingWasLeftUndone) {
  struct Case {
    const char* what;
    RestoreOutcome outcome;
    std::string text;
  } cases[] = {
      {"all written", {true, 3, {}}, kDone},
      {"nothing to write", {true, 0, {}}, kDone},
      {"archive unreadable", {false, 0, {}}, kNone},
      {"one of two left",
       {true, 1, {{"tong.dbf", "이유"}}},
       std::string(kPart) + kListed + "\rtong.dbf: 이유"},
      {"none written",
       {true, 0, {{"main.dbf", "가"}, {"cont.dbf", "나"}}},
       std::string(kNone) + kListed + "\rmain.dbf: 가\rcont.dbf: 나"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RestoreDoneText(c.outcome), c.text) << c.what;
}

TEST_F(RestoreFixture, CancelTouchesNothing) {
  zip::TZipMaster zm(ui_);
  ui_.file_answers.push_back(std::nullopt);
  RunRestoreButton(zm, data_dir_, ui_);
  ASSERT_EQ(ui_.dialogs.size(), 1u);
  EXPECT_EQ(ui_.dialogs[0].title, "백업 파일 재생");
  EXPECT_EQ(ui_.dialogs[0].filter, "ZIP 파일|*.zip");
  EXPECT_EQ(ui_.dialogs[0].initial_dir,
            platform::JoinPath(data_dir_, "backup"));
  EXPECT_TRUE(ui_.dialogs[0].file_must_exist);
  EXPECT_TRUE(ui_.messages.empty());
  for (const std::string& name : kIndexes)
    EXPECT_EQ(ReadAll(Path(name)), "index " + name);
  for (const char* name : kRestoreSet)
    EXPECT_EQ(ReadAll(Path(name)), OldContent(name));
}

TEST_F(RestoreFixture, ReplacesAFileStoredUnderAnotherLetterCase) {
  // Made anew: a rename may keep the old letter case.
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"main.dbf", "MAIN.DBF"},
        {"cont.dbf", "Cont.Dbf"}}) {
    ASSERT_TRUE(std::filesystem::remove(Path(from)));
    WriteAll(Path(to), OldContent(from));
  }
  zip::TZipMaster zm(ui_);
  Restore(zm, ArchivePath("capitals.zip"));
  std::set<std::string> names = ListNames(data_dir_);
  EXPECT_TRUE(names.count("MAIN.DBF") && names.count("Cont.Dbf"));
  EXPECT_FALSE(names.count("main.dbf") || names.count("cont.dbf"));
  EXPECT_EQ(ReadAll(Path("MAIN.DBF")), ReadAll(PayloadPath("main.dbf")));
  EXPECT_EQ(ReadAll(Path("Cont.Dbf")), ReadAll(PayloadPath("cont.dbf")));
}

TEST_F(RestoreFixture, AbsentIndexFilesAreNoFailure) {
  for (const std::string& name : kIndexes) std::remove(Path(name).c_str());
  std::remove(Path("prtformm.nsx").c_str());
  zip::TZipMaster zm(ui_);
  Restore(zm, ArchivePath("mixed.zip"));
  ExpectDataDir({"main.dbf", "cont.dbf", "type.dbf", "who.dbf", "state.dbf"});
  ExpectMessages({});
}

TEST_F(RestoreFixture, WithoutTheLibraryTheToolStartsAndTheRestoreTellsAgain) {
  zip::TZipMaster zm(ui_);
  zm.settings().unz_dll_name = "libpamiro-no-such-unzdll.so";
  zm.LoadUnzDll();  // as the data module does when it is created
  ASSERT_EQ(ui_.messages.size(), 1u);
  const std::string load_failure = ui_.messages[0];
  ui_.messages.clear();
  Restore(zm, ArchivePath("mixed.zip"));
  ExpectDataDir({});
  ExpectMessages({load_failure}, kNone);
  EXPECT_NE(ui_.messages.back().find(
                "\rmain.dbf: 압축 풀기 라이브러리를 쓸 수 없습니다"),
            std::string::npos)
      << ui_.messages.back();
}

TEST(RestoreSelectionTest, SubstringsOfTheEntryNameTextInTheSetsOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> selected;
  } cases[] = {
      {"tolva.ini/main.dbf/", {"main.dbf", "tolva.ini"}},
      {"domain.dbf/main.dbf.bak/", {"main.dbf"}},
      {"old\\main.dbf/", {"main.dbf"}},
      {"ma/in.dbf/tolva./ini/", {}},
      {"prtformm.nsx/dmemo.nsx/", {"prtformm.nsx", "dmemo.nsx"}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectRestoreSet(c.text), c.selected) << c.text;
}

TEST(RestoreSelectionTest, EntryNameTextClosesEachNameAndLowersOnlyAtoZ) {
  DialogQueueUi ui;
  zip::TZipMaster zm(ui);
  zm.SetZipFilename(ArchivePath("capitals.zip"));
  EXPECT_EQ(EntryNameText(zm), "main.dbf/cont.dbf/tolva.ini/");
  zm.SetZipFilename(ArchivePath("cp949.zip"));
  // The code page 949 bytes stay as they are; the directory '/' became '\'.
  EXPECT_EQ(EntryNameText(zm),
            "\xb9\xe9\xbe\xf7\xc0\xda\xb7\xe1\\main.dbf/"
            "\xb0\xa1\xb0\xe8\xba\xce.txt/");
}

}  // namespace
}  // namespace pamiro
