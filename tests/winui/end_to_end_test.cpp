// The whole tool on Windows, driven through its window as a user drives it: the
// real main window, form and data module over a data directory whose ledger
// is encrypted under a Korean password. The repair button asks for the
// password, which is typed into the dialog as the input method delivers it;
// the ledger is decrypted, repaired and indexed, with its safety copy named
// in backslashes. Then the index reset deletes the indexes, and the restore
// button, given the safety copy in the open dialog, puts the encrypted ledger
// back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/data_module.h"
#include "app/main_form.h"
#include "engine/crypt/table_cipher.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "winui/main_window.h"
#include "winui/modal_script.h"
#include "winui/password_dialog.h"
#include "winui/wide_text.h"

namespace pamiro::winui {
namespace {

namespace fs = std::filesystem;
using ::pamiro::testing::ReadFile;
using ::pamiro::testing::TempDir;
using testing::DrainMessages;
using testing::FileNameBox;
using testing::FindDialog;
using testing::ModalScript;
using testing::PostKey;
using testing::PostText;

// The window, the form and the data module wired as WinMain wires them.
struct Tool {
  explicit Tool(const std::string& data_dir)
      : form(window, platform::FileSystem::Default()), module(window) {
    window.SetHandlers({
        .form_show = [this] { form.FormShow(); },
        .speed_button1_click = [this] { form.SpeedButton1Click(); },
        .speed_button2_click = [this] { form.SpeedButton2Click(); },
        .speed_button3_click = [this] { form.SpeedButton3Click(); },
        .speed_button4_click = [this] { form.SpeedButton4Click(); },
    });
    form.FormCreate(data_dir + "\\");
    module.ZipMaster2.settings().dll_directory = PAMIRO_UNZDLL_DIR;
    module.FormCreate(form.DataDir());
    form.SetDataModule(&module);
    window.Show();
    DrainMessages();
  }
  void Click(Button button) {
    SendMessageW(window.SpeedButton(button), BM_CLICK, 0, 0);
    DrainMessages();
  }

  MainWindow window{/*quit_on_destroy=*/false};
  app::Tfmfman form;
  app::Tfmmain module;
};

std::wstring BoxTexts(const ModalScript& script) {
  std::wstring all;
  for (const auto& box : script.boxes()) all += L"[" + box.text + L"] ";
  return all;
}

bool AnyBoxContains(const ModalScript& script, const std::wstring& part) {
  for (const auto& box : script.boxes())
    if (box.text.find(part) != std::wstring::npos) return true;
  return false;
}

TEST(WinEndToEnd, KoreanPasswordRepairThenIndexResetThenRestore) {
  TempDir dir;
  const std::string ledger = dir.File("main.dbf");
  fs::copy_file(
      std::string(PAMIRO_TESTDATA) + "/fixtures/crypt/ledger-korean.dbf",
      ledger);
  fs::permissions(ledger, fs::perms::owner_write, fs::perm_options::add);
  const std::string encrypted = ReadFile(ledger);
  // The start-up check wants these two beside the ledger; the repair makes
  // them anew.
  ::pamiro::testing::WriteFile(dir.File("cont.dbf"), "x");
  ::pamiro::testing::WriteFile(dir.File("tong.dbf"), "x");
  std::unique_ptr<Tool> started;
  {
    ModalScript startup;  // answers any box, so none can hang the run
    started = std::make_unique<Tool>(dir.path());
    ASSERT_TRUE(startup.boxes().empty()) << BoxTexts(startup);
  }
  Tool& tool = *started;

  // The repair: the password typed in Korean, every box answered with OK.
  {
    ModalScript script({[] {
                         HWND edit = GetDlgItem(FindDialog(L"암호화된 파일"),
                                                Tfmcrypt2::kEdit1Id);
                         PostText(edit, L"가계부비번");
                         PostKey(VK_RETURN);
                       }},
                       [] { return FindDialog(L"암호화된 파일") != nullptr; });
    tool.Click(Button::kRepair);
    EXPECT_EQ(script.pending(), 0u) << "the password dialog never came";
    EXPECT_FALSE(AnyBoxContains(script, L"암호가 틀립니다."))
        << BoxTexts(script);
    const std::wstring backup = Widen(dir.path()) + L"\\backup\\repair-";
    EXPECT_TRUE(AnyBoxContains(script, backup)) << BoxTexts(script);
  }
  const std::string repaired = ReadFile(ledger);
  ASSERT_GT(repaired.size(), 32u);
  EXPECT_NE(repaired, encrypted);
  EXPECT_TRUE(crypt::IsEncryptedVersion(uint8_t(encrypted[0])));
  EXPECT_FALSE(crypt::IsEncryptedVersion(uint8_t(repaired[0])));
  EXPECT_TRUE(fs::exists(dir.File("main.cdx")));
  for (const char* table : {"georae.dbf", "type.dbf", "cont.dbf", "who.dbf",
                            "state.dbf", "tong.dbf"})
    EXPECT_TRUE(fs::exists(dir.File(table))) << table;
  std::string copy;
  for (const auto& e : fs::directory_iterator(dir.File("backup")))
    if (e.path().extension() == ".zip") copy = e.path().filename().string();
  ASSERT_FALSE(copy.empty()) << "no safety copy in backup\\";

  // The index reset: every index goes.
  {
    ModalScript script;
    tool.Click(Button::kResetIndexes);
    EXPECT_FALSE(fs::exists(dir.File("main.cdx"))) << BoxTexts(script);
    EXPECT_FALSE(fs::exists(dir.File("cont.cdx")));
  }

  // The restore of the safety copy, chosen by its name in the open dialog,
  // which starts in backup\.
  {
    ModalScript script({[&copy] {
                         HWND d = FindDialog(L"백업 파일 재생");
                         SetWindowTextW(FileNameBox(d), Widen(copy).c_str());
                         PostMessageW(
                             d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(d, IDOK)));
                       }},
                       [] { return FindDialog(L"백업 파일 재생") != nullptr; });
    tool.Click(Button::kRestore);
    EXPECT_EQ(script.pending(), 0u) << "the open dialog never came";
    EXPECT_TRUE(AnyBoxContains(script, L"백업 파일을 재생하였습니다."))
        << BoxTexts(script);
  }
  EXPECT_TRUE(ReadFile(ledger) == encrypted)
      << "the encrypted ledger is not back";
}

}  // namespace
}  // namespace pamiro::winui
