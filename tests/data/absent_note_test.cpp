// The note of absent files a safety copy carries in its archive comment: what
// it records, what a comment from anywhere may make the restore remove (only
// files of the restore set, spelled as the set spells them, never a path),
// and which files the restore's own copy takes.
#include "data/absent_note.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/restore_backup.h"
#include "data/restore_copy.h"
#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"
#include "support/zip_test_files.h"

namespace pamiro {
namespace {

using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;
using Names = std::vector<std::string>;

TEST(AbsentNote, RecordsTheRestoreSetsNamesInItsOrder) {
  EXPECT_EQ(AbsentNote({"who.dbf", "GEORAE.DBF", "none.dbf", "main.cdx"}),
            std::string(kAbsentNoteMarker) + " georae.dbf who.dbf\r\n");
  EXPECT_EQ(AbsentNote({}), "");
  EXPECT_EQ(AbsentNote({"main.cdx", "old/who.dbf"}), "");
  const Names all(std::begin(kRestoreSet), std::end(kRestoreSet));
  EXPECT_EQ(AbsentInNote(AbsentNote(all)), all);
}

TEST(AbsentNote, OnlyTheMarkedLineAndNamesOfTheSetCount) {
  const std::string m = kAbsentNoteMarker;
  struct Case {
    const char* label;
    std::string comment;
    Names names;
  } cases[] = {
      {"none", "", {}},
      {"a comment of another tool", "made by zip 3.0: who.dbf", {}},
      {"the marker not at the start", "x " + m + " who.dbf", {}},
      {"line feed alone, the set's order",
       m + " who.dbf cont.dbf\n",
       {"cont.dbf", "who.dbf"}},
      {"among other lines",
       "backup of 2024\r\n" + m + " tong.dbf\r\nend",
       {"tong.dbf"}},
      {"paths and other names passed over",
       m + " ../main.dbf sub\\cont.dbf C:\\who.dbf main.cdx x.dbf type.dbf",
       {"type.dbf"}},
      {"capitals passed over", m + " WHO.DBF Who.dbf", {}},
      {"each once", m + " who.dbf who.dbf\r\n" + m + " who.dbf", {"who.dbf"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AbsentInNote(c.comment), c.names) << c.label;
}

class RemoveRecordedAbsentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = sandbox_.path();
    for (const char* name : {"main.dbf", "who.dbf", "type.dbf", "tolva.ini"})
      WriteAll(Path(name), name);
    std::filesystem::create_directory(Path("state.dbf"));
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  ScratchDir sandbox_;
  std::string dir_;
};

TEST_F(RemoveRecordedAbsentTest, RemovesNotedFilesButNoFolderNorARestoredOne) {
  const std::string note =
      AbsentNote({"who.dbf", "type.dbf", "state.dbf", "cont.dbf"});
  auto left = RemoveRecordedAbsent(note, {"type.dbf"}, dir_,
                                   platform::FileSystem::Default());
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(std::filesystem::exists(Path("who.dbf")));
  EXPECT_EQ(ReadAll(Path("type.dbf")), "type.dbf") << "it was restored";
  EXPECT_TRUE(std::filesystem::is_directory(Path("state.dbf")));
  EXPECT_EQ(ReadAll(Path("main.dbf")), "main.dbf");
  EXPECT_EQ(ReadAll(Path("tolva.ini")), "tolva.ini");
}

TEST_F(RemoveRecordedAbsentTest, AFileThatStaysIsReported) {
  // A file system that refuses to delete who.dbf, as for a held file.
  class Refusing : public platform::ForwardingFileSystem {
   public:
    Status RemoveFile(const std::string& path) override {
      if (path.find("who.dbf") != std::string::npos)
        return Status::InUse(path + ": held");
      return ForwardingFileSystem::RemoveFile(path);
    }
  } refusing;
  auto left = RemoveRecordedAbsent(AbsentNote({"who.dbf", "type.dbf"}), {},
                                   dir_, refusing);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "who.dbf");
  EXPECT_NE(left[0].detail.find("held"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Path("type.dbf")));
}

TEST(FilesTheRestoreChanges, TheSelectionThenTheIndexesThatExist) {
  ScratchDir dir;
  for (const char* name : {"main.cdx", "who.cdx", "prtformm.nsx", "sp_ord.cdx"})
    WriteAll(dir.path() + "/" + name, "index");
  EXPECT_EQ(
      FilesTheRestoreChanges({"main.dbf", "prtformm.nsx"}, dir.path(),
                             platform::FileSystem::Default()),
      (Names{"main.dbf", "prtformm.nsx", "main.cdx", "who.cdx", "sp_ord.cdx"}));
  EXPECT_EQ(FilesTheRestoreChanges({}, dir.path() + "/none",
                                   platform::FileSystem::Default()),
            Names{});
}

}  // namespace
}  // namespace pamiro
