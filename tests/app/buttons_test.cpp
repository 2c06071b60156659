// The index reset and restore buttons at the form: connections closed before
// index files go, and the restore's dialog, deletions and closing message.
#include <gtest/gtest.h>

#include <filesystem>

#include "form_harness.h"
#include "maintenance/index_reset.h"
#include "platform/path.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

using testing::FormHarness;
using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

TEST(IndexResetButton, ClosesEveryConnectionThenDeletesTheIndexes) {
  TempDir dir;
  testing::WriteLedger(dir.path(),
                       {{"20240101", "a", "b", "c", "d", "e", "1", "2"}});
  WriteFile(dir.File("cont.dbf"), "x");
  WriteFile(dir.File("tong.dbf"), "x");
  FormHarness h(dir.path());
  h.form.SpeedButton1Click();  // leaves every table with its .cdx
  ASSERT_TRUE(h.ui.errors.empty());
  ASSERT_TRUE(fs::exists(dir.File("main.cdx")));
  h.module.Table1.Open();  // held by the tool itself
  h.form.Table1.SetDatabaseName(dir.path());
  h.form.Table1.SetTableName("main.dbf");
  h.form.Table1.Open();
  WriteFile(dir.File("PRTFORMM.NSX"), "x");
  h.ui.messages.clear();

  h.form.SpeedButton4Click();
  EXPECT_EQ(h.ui.messages,
            std::vector<std::string>{maintenance::kIndexResetDone});
  EXPECT_FALSE(h.form.Table1.Active());
  for (int i = 0; i < 7; ++i)
    EXPECT_FALSE(h.module.TablesInCloseOrder(i)->Active());
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string ext = e.path().extension().string();
    EXPECT_TRUE(ext != ".cdx" && ext != ".nsx" && ext != ".NSX") << e.path();
  }
}

TEST(RestoreButton, CancelTouchesNothingAndAnArchiveIsRestored) {
  TempDir dir;
  testing::WriteLedger(dir.path(), {});
  WriteFile(dir.File("cont.dbf"), "x");
  WriteFile(dir.File("tong.dbf"), "x");
  WriteFile(dir.File("main.cdx"), "stale");
  FormHarness h(dir.path());

  h.form.SpeedButton2Click();  // the dialog is cancelled
  EXPECT_TRUE(h.ui.messages.empty());
  EXPECT_TRUE(fs::exists(dir.File("main.cdx")));
  ASSERT_EQ(h.ui.file_requests.size(), 1u);
  EXPECT_EQ(h.ui.file_requests[0].title, "백업 파일 재생");
  EXPECT_EQ(h.ui.file_requests[0].filter, "ZIP 파일|*.zip");
  EXPECT_EQ(h.ui.file_requests[0].initial_dir,
            platform::JoinPath(dir.path(), "backup"));

  // A backup made by Debian's zip, holding tolva.ini: made here, or under
  // Wine, where the zip command does not run, one it made earlier.
  TempDir src;
#ifdef _WIN32
  const std::string restored = testing::ReadFile(std::string(PAMIRO_TESTDATA) +
                                                 "/zip/payload/tolva.ini");
  h.ui.chosen_files.push_back(std::string(PAMIRO_TESTDATA) +
                              "/zip/capitals.zip");
#else
  const std::string restored = "[pamiro]\nrestored=1\n";
  WriteFile(src.File("tolva.ini"), restored);
  ASSERT_EQ(
      std::system(
          ("cd " + src.path() + " && zip -q backup.zip tolva.ini").c_str()),
      0);
  h.ui.chosen_files.push_back(src.File("backup.zip"));
#endif
  // The test runs from the build tree, where the unzip library is not beside
  // it.
  h.module.ZipMaster2.settings().dll_directory =
      std::string(PAMIRO_BINARY_DIR) + "/src/zip";
  h.form.SpeedButton2Click();
  // The Part's text, then the line that names the restore's own safety copy.
  EXPECT_EQ(h.ui.messages.back().rfind("백업 파일을 재생하였습니다.\r\r", 0),
            0u)
      << h.ui.messages.back();
  EXPECT_NE(h.ui.messages.back().find("before-restore-"), std::string::npos);
  EXPECT_EQ(testing::ReadFile(dir.File("tolva.ini")), restored);
  EXPECT_FALSE(fs::exists(dir.File("main.cdx")));
}

}  // namespace
}  // namespace pamiro::app
