// The open-file dialog of the restore: its title and filter, the folder it
// starts in, the chosen path handed back in UTF-8, cancel, and the process's
// current folder left where it was.
#include <gtest/gtest.h>

#include <string>

#include "winui/main_window.h"
#include "winui/modal_script.h"
#include "winui/wide_text.h"

namespace pamiro::winui {
namespace {

using testing::FileNameBox;
using testing::FindDialog;
using testing::ModalScript;

constexpr wchar_t kTitle[] = L"백업 파일 재생";

// A fresh folder with a Korean name under the temporary folder, holding
// backup\백업1.zip.
class BackupFolder {
 public:
  BackupFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"pamiro 가계부 " +
            std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root_.c_str(), nullptr);
    CreateDirectoryW((root_ + L"\\backup").c_str(), nullptr);
    HANDLE f = CreateFileW(zip().c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(f);
  }
  ~BackupFolder() {
    DeleteFileW(zip().c_str());
    RemoveDirectoryW((root_ + L"\\backup").c_str());
    RemoveDirectoryW(root_.c_str());
  }
  std::wstring zip() const { return root_ + L"\\backup\\백업1.zip"; }
  // The folder as the core names it, with '/' before "backup".
  std::string core_backup_dir() const { return Narrow(root_) + "/backup"; }

 private:
  std::wstring root_;
};

OpenFileRequest RestoreRequest(const std::string& dir) {
  return OpenFileRequest{"백업 파일 재생", "ZIP 파일|*.zip", dir, true};
}

std::wstring FilterShown(HWND dialog) {
  HWND types = GetDlgItem(dialog, 0x0470 /* cmb1 */);
  if (!types) return L"";
  const LRESULT n = SendMessageW(types, CB_GETLBTEXTLEN, 0, 0);
  if (n <= 0) return L"";
  std::wstring text(size_t(n) + 1, L'\0');
  SendMessageW(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text.data()));
  text.resize(size_t(n));
  return text;
}

// A script that starts once the dialog is shown.
struct DialogScript : ModalScript {
  explicit DialogScript(std::function<void(HWND)> step)
      : ModalScript({[step] { step(FindDialog(kTitle)); }},
                    [] { return FindDialog(kTitle) != nullptr; }) {}
};

TEST(WinOpenDialog, StartsInTheBackupFolderAndHandsBackTheChosenFile) {
  BackupFolder folder;
  MainWindow w(false);
  w.Show();
  wchar_t cwd_before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd_before);
  std::wstring filter;
  DialogScript script([&](HWND d) {
    filter = FilterShown(d);
    HWND name = FileNameBox(d);
    ASSERT_NE(name, nullptr);
    SetWindowTextW(name,
                   L"백업1.zip");  // a bare name: relative to the start folder
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(d, IDOK)));
  });
  const std::optional<std::string> chosen =
      w.ChooseFile(RestoreRequest(folder.core_backup_dir()));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(Widen(*chosen), folder.zip());
  EXPECT_EQ(filter, L"ZIP 파일 (*.zip)");
  wchar_t cwd_after[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd_after);
  EXPECT_EQ(std::wstring(cwd_after), std::wstring(cwd_before));
  EXPECT_TRUE(script.boxes().empty());
}

TEST(WinOpenDialog, CancelGivesNothing) {
  BackupFolder folder;
  MainWindow w(false);
  w.Show();
  DialogScript script([](HWND d) {
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  EXPECT_FALSE(
      w.ChooseFile(RestoreRequest(folder.core_backup_dir())).has_value());
  EXPECT_EQ(script.pending(), 0u);
}

}  // namespace
}  // namespace pamiro::winui
