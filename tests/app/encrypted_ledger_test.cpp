// The encryption gate through DiagnoseFile on ledgers encrypted by another
// xBase engine: right, wrong, empty and Korean passwords, cancelling, and
// decryption refused. The password test's sample is tested in
// tests/repair/encryption_gate_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>

#include "form_harness.h"
#include "repair/encryption_gate.h"
#include "support/disk_full_for_decryption.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

using testing::FormHarness;
using testing::ReadFile;
using testing::TempDir;

const std::string kFixtures = std::string(PAMIRO_TESTDATA) + "/fixtures/crypt/";

// A data directory whose main.dbf is a copy of one of the encrypted ledgers.
struct EncryptedDir {
  explicit EncryptedDir(const std::string& fixture) {
    std::filesystem::copy_file(kFixtures + fixture, dir.File("main.dbf"));
    std::filesystem::permissions(dir.File("main.dbf"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    testing::WriteFile(dir.File("cont.dbf"), "x");
    testing::WriteFile(dir.File("tong.dbf"), "x");
  }
  TempDir dir;
};

struct PasswordCase {
  const char* fixture;
  std::vector<std::string> attempts;  // typed in turn (UTF-8)
  int wrong_messages;
  bool decrypted;
};

// What DiagnoseFile makes of the plain ledger: its result, the bytes it leaves
// and its closing message with the directory left out. (The plain ledger holds
// code page 949 extension syllables, which the character rule keeps.)
struct PlainOutcome {
  int result;
  std::string bytes;
  std::string message_tail;
};

std::string WithoutDir(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find(dir)) != std::string::npos;)
    text.replace(at, dir.size(), "<dir>");
  return text;
}

PlainOutcome ScanOfThePlainLedger() {
  EncryptedDir d("ledger-plain.dbf");
  FormHarness h(d.dir.path());
  PlainOutcome out;
  out.result = h.form.DiagnoseFile(d.dir.File("main.dbf"));
  out.bytes = ReadFile(d.dir.File("main.dbf"));
  out.message_tail = WithoutDir(h.ui.messages.back(), d.dir.path());
  EXPECT_EQ(h.ui.password_dialogs, 0);  // a plain ledger shows no dialog
  return out;
}

TEST(EncryptionGate, PasswordsThroughTheDialog) {
  const PasswordCase cases[] = {
      {"ledger-ascii.dbf", {"gagyebu7"}, 0, true},
      {"ledger-korean.dbf", {"가계부비번"}, 0, true},
      {"ledger-short.dbf", {"abc"}, 0, true},
      {"ledger-ascii.dbf", {"wrong", "", "gagyebu7"}, 2, true},
      {"ledger-korean.dbf", {"가계부"}, 1, false},    // then cancelled
      {"ledger-ascii.dbf", {"gagyebu7😀"}, 1, false},  // no cp949 form: wrong
      {"ledger-ascii.dbf", {}, 0, false},             // cancelled at once
  };
  const PlainOutcome plain = ScanOfThePlainLedger();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " +
                 (c.attempts.empty() ? "" : c.attempts.back()));
    EncryptedDir d(c.fixture);
    const std::string original = ReadFile(d.dir.File("main.dbf"));
    FormHarness h(d.dir.path());
    for (const auto& a : c.attempts) h.ui.password_attempts.push_back(a);
    EXPECT_EQ(h.form.DiagnoseFile(d.dir.File("main.dbf")),
              c.decrypted ? plain.result : -1);
    EXPECT_EQ(h.ui.password_dialogs, 1);
    EXPECT_EQ(std::count(h.ui.messages.begin(), h.ui.messages.end(),
                         "암호가 틀립니다."),
              c.wrong_messages);
    EXPECT_FALSE(h.form.Table1.Active());
    EXPECT_TRUE(h.form.EnteredPassword().empty());  // wiped once used
    const std::string now = ReadFile(d.dir.File("main.dbf"));
    if (c.decrypted) {
      // Decrypted byte for byte, then scanned exactly as the plain ledger is.
      EXPECT_TRUE(now == plain.bytes);
      EXPECT_EQ(WithoutDir(h.ui.messages.back(), d.dir.path()),
                plain.message_tail);
    } else {
      EXPECT_TRUE(now == original);
    }
  }
}

TEST(EncryptionGate, RefusedDecryptionSaysSoAndLeavesTheFile) {
  EncryptedDir d("ledger-ascii.dbf");
  const std::string original = ReadFile(d.dir.File("main.dbf"));
  testing::DiskFullForDecryption fs;
  testing::ScriptedUi ui;
  Tfmfman form(ui, fs);
  form.FormCreate(d.dir.path() + "/");
  ui.password_attempts.push_back("gagyebu7");
  EXPECT_EQ(form.DiagnoseFile(d.dir.File("main.dbf")), -1);
  EXPECT_EQ(ui.messages.back(), "암호 해제 실패!");
  EXPECT_FALSE(form.Table1.Active());
  EXPECT_TRUE(ReadFile(d.dir.File("main.dbf")) == original);
}

// Through the repair button the header mend and the setting aside of the
// index come before the decryption: a refused decryption there is undone from
// the safety copy, and the folder is as it was.
TEST(EncryptionGate, RefusedDecryptionInARepairPutsTheFolderBack) {
  EncryptedDir d("ledger-ascii.dbf");
  testing::WriteFile(d.dir.File("main.cdx"), "the ledger's index");
  const std::string original = ReadFile(d.dir.File("main.dbf"));
  testing::DiskFullForDecryption fs;
  FormHarness h(d.dir.path(), fs);
  h.module.ZipMaster2.settings().dll_directory =
      std::string(PAMIRO_BINARY_DIR) + "/src/zip";
  h.ui.password_attempts.push_back("gagyebu7");
  h.form.SpeedButton1Click();
  ASSERT_GE(h.ui.messages.size(), 2u);
  EXPECT_EQ(h.ui.messages[h.ui.messages.size() - 2], "암호 해제 실패!");
  EXPECT_NE(h.ui.messages.back().find(
                "치료 전의 파일을 안전 사본에서 되돌려 놓았습니다"),
            std::string::npos)
      << h.ui.messages.back();
  EXPECT_TRUE(ReadFile(d.dir.File("main.dbf")) == original);
  EXPECT_EQ(ReadFile(d.dir.File("main.cdx")), "the ledger's index");
  EXPECT_EQ(ReadFile(d.dir.File("cont.dbf")), "x");
  EXPECT_FALSE(std::filesystem::exists(d.dir.File("georae.dbf")));
  EXPECT_TRUE(h.ui.IsButtonEnabled(Button::kRepair));
}

}  // namespace
}  // namespace pamiro::app
