// "Done" is on the disk: a whole repair through the button, over a file system
// that writes down every write, flush, create, delete, rename and folder
// flush. By the time the closing message is shown, every file the repair
// wrote has been flushed after its last write, and every folder whose names
// it changed has been flushed after the last change. A power cut right after
// the message then loses nothing the message reports as done.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/data_module.h"
#include "app/main_form.h"
#include "repair/repair_workflow.h"
#include "support/byte_patch.h"
#include "support/disk_trace.h"
#include "support/scripted_ui.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

using testing::DiskTrace;
using testing::TempDir;

// A scripted user interface that marks each message in the trace, so the
// trace tells what was on the disk when the user read it.
class MarkingUi : public testing::ScriptedUi {
 public:
  explicit MarkingUi(DiskTrace& trace) : trace_(trace) {}
  void ShowMessage(const std::string& text) override {
    marks.push_back(trace_.Mark(text));
    ScriptedUi::ShowMessage(text);
  }
  std::vector<size_t> marks;  // the trace position of each message

 private:
  DiskTrace& trace_;
};

// Damage the repair mends: the second record's date and amount in, and a
// header that counts one record fewer than the file holds (appended before a
// power cut), so that the header is mended as well as the fields.
void DamageLedger(const std::string& ledger) {
  std::string image = testing::ReadFile(ledger);
  const size_t header_len = testing::GetLE16(image, 8);
  const size_t record_len = testing::GetLE16(image, 10);
  const size_t second = header_len + record_len;
  const size_t min_at = 1 + 8 + 30 + 30 + 40 + 30 + 30;  // flag, gdate, texts
  image.replace(second + 1, 8, "2024O1O1");
  image.replace(second + min_at, 15, "        12x4   ");
  testing::PutLE32(&image, 4, testing::GetLE32(image, 4) - 1);
  testing::WriteFile(ledger, image);
}

std::string Relative(const std::string& path, const std::string& dir) {
  const std::string root =
      std::filesystem::path(dir).lexically_normal().generic_string();
  if (path.compare(0, root.size(), root) != 0) return path;
  std::string rest = path.substr(root.size());
  return rest.empty() ? "." : rest.substr(rest.front() == '/' ? 1 : 0);
}

// The name a file of the repair goes by in the table: a dated name of the
// backup folder by its kind.
std::string Role(const std::string& relative) {
  const std::string folder = "backup/";
  if (relative.compare(0, folder.size(), folder) != 0) return relative;
  const size_t dot = relative.rfind('.');
  return folder + "repair-*" + relative.substr(dot);
}

TEST(RepairOnDisk, EverythingWrittenIsFlushedBeforeTheClosingMessage) {
  TempDir dir;
  testing::WriteLedger(
      dir.path(), {{"20240101", "\xC0\xCC\xB8\xB6\xC6\xAE", "\xBD\xC4\xBA\xF1",
                    "c", "d", "e", "1", "2"},
                   {"20240102", "a", "b", "c", "d", "e", "5", "2"},
                   {"20240103", "GS25", "Food", "bus", "", "Kim", "3", "0"},
                   {"20240104", "KT", "b", "c", "d", "lee", "4", "0"}});
  DamageLedger(dir.File("main.dbf"));
  // Two of the tables are there before (the rest are made), and the ledger's
  // index is one the repair cannot use, so it is replaced.
  testing::WriteFile(dir.File("cont.dbf"), "old cont");
  testing::WriteFile(dir.File("tong.dbf"), "old tong");
  testing::WriteFile(dir.File("main.cdx"), "the ledger's old index");

  DiskTrace trace;
  MarkingUi ui(trace);
  Tfmfman form(ui, trace);
  Tfmmain module(ui, trace);
  form.FormCreate(dir.path() + "/");
  module.FormCreate(form.DataDir());
  form.SetDataModule(&module);
  form.FormShow();
  ui.messages.clear();
  ui.marks.clear();
  form.SpeedButton1Click();

  ASSERT_TRUE(ui.errors.empty()) << ui.errors[0];
  ASSERT_FALSE(ui.messages.empty());
  ASSERT_EQ(ui.messages.back().rfind(repair::kRepairDone, 0), 0u)
      << ui.messages.back();
  const size_t closing = ui.marks.back();

  // The scan's own message reports its mends: they are on the disk by then.
  ASSERT_NE(ui.messages.front().find("부분을 수정하였습니다"),
            std::string::npos)
      << ui.messages.front();
  bool scan_flushed = false;
  for (const DiskTrace::FileFate& f : trace.Files(ui.marks.front())) {
    if (Relative(f.path, dir.path()) == "main.dbf")
      scan_flushed = f.synced_at != 0;
  }
  EXPECT_TRUE(scan_flushed) << "main.dbf after the scan's mends";

  // The table of what was seen: each file written with its last write and
  // the flush after it, each folder with its last change of names and the
  // flush after it; positions in the trace, the closing message at `closing`.
  std::ostringstream seen;
  seen << "closing message at #" << closing << "\n";
  std::set<std::string> written;
  bool all_flushed = true;
  for (const DiskTrace::FileFate& f : trace.Files()) {
    const std::string name = Relative(f.path, dir.path());
    written.insert(Role(name));
    const bool ok = f.synced_at != 0 && f.synced_at < closing;
    all_flushed = all_flushed && ok;
    seen << (ok ? "   " : "!! ") << "file   " << name << ": " << f.writes
         << " writes, last #" << f.last_write << ", flushed #" << f.synced_at
         << "\n";
  }
  std::set<std::string> folders;
  for (const DiskTrace::FolderFate& f : trace.Folders()) {
    const std::string name = Relative(f.path, dir.path());
    folders.insert(name);
    const bool ok = f.synced_at != 0 && f.synced_at < closing;
    all_flushed = all_flushed && ok;
    seen << (ok ? "   " : "!! ") << "folder " << name << ": last change #"
         << f.last_change << ", flushed #" << f.synced_at << "\n";
  }
  std::cout << seen.str();
  EXPECT_TRUE(all_flushed) << seen.str();

  // The trace holds what the repair is known to write, so the table above is
  // not passed by leaving files out of it.
  const std::set<std::string> expected = {"main.dbf",
                                          "georae.dbf",
                                          "type.dbf",
                                          "cont.dbf",
                                          "state.dbf",
                                          "who.dbf",
                                          "tong.dbf",
                                          "main.cdx",
                                          "georae.cdx",
                                          "type.cdx",
                                          "cont.cdx",
                                          "state.cdx",
                                          "who.cdx",
                                          "tong.cdx",
                                          "backup/repair-*.zip",
                                          "backup/repair-*.html"};
  EXPECT_EQ(written, expected) << seen.str();
  EXPECT_EQ(folders, (std::set<std::string>{".", "backup"})) << seen.str();
}

}  // namespace
}  // namespace pamiro::app
