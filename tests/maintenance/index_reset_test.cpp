// The index reset on real directories: one table of directory contents and the
// outcome, with a real second process holding a file open and a read-only file.
#include "maintenance/index_reset.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/forwarding_file_system.h"
#include "platform/path.h"
#include "support/held_by_child.h"
#include "support/temp_dir.h"

namespace pamiro::maintenance {
namespace {

using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    names.insert(fs::relative(e.path(), dir).generic_string());
  }
  return names;
}

struct Case {
  const char* label;
  std::vector<std::string> files;        // created empty
  std::vector<std::string> directories;  // created
  std::vector<std::string> read_only;    // files made read-only
  std::string held;                      // a file held open by another process
  std::set<std::string> remaining;       // what is left afterwards
  // The reason given for each index that stays; kNone: "완료!" expected.
  platform::WriteRefusal why;
};

using platform::WriteRefusal;

TEST(IndexReset, DeletesIndexFilesAndConfirms) {
  const Case cases[] = {
      {"no index file",
       {"main.dbf", "notes.txt"},
       {},
       {},
       "",
       {"main.dbf", "notes.txt"},
       WriteRefusal::kNone},
      {"all three kinds and any table's",
       {"main.cdx", "x.idx", "prtformm.nsx", "other.cdx", "main.dbf"},
       {},
       {},
       "",
       {"main.dbf"},
       WriteRefusal::kNone},
      {"capitals",
       {"MAIN.CDX", "Tong.Cdx"},
       {},
       {},
       "",
       {},
       WriteRefusal::kNone},
      {"only the last extension counts",
       {"a.cdx.bak", "b.bak.cdx"},
       {},
       {},
       "",
       {"a.cdx.bak"},
       WriteRefusal::kNone},
      {"a name beginning with a dot stays",
       {".cdx", ".hidden.cdx"},
       {},
       {},
       "",
       {".cdx", ".hidden.cdx"},
       WriteRefusal::kNone},
      {"other index kinds stay",
       {"a.ntx", "b.ndx", "c.mdx"},
       {},
       {},
       "",
       {"a.ntx", "b.ndx", "c.mdx"},
       WriteRefusal::kNone},
      {"subdirectories are not entered",
       {"sub/main.cdx"},
       {"sub"},
       {},
       "",
       {"sub", "sub/main.cdx"},
       WriteRefusal::kNone},
      {"a directory named like an index",
       {},
       {"old.cdx"},
       {},
       "",
       {"old.cdx"},
       WriteRefusal::kNone},
      {"a read-only directory named like an index",
       {},
       {"ro.cdx"},
       {"ro.cdx"},
       "",
       {"ro.cdx"},
       WriteRefusal::kNone},
      {"a read-only index stays and fails",
       {"ro.cdx", "rw.cdx"},
       {},
       {"ro.cdx"},
       "",
       {"ro.cdx"},
       WriteRefusal::kReadOnly},
      {"a held index stays and fails, others go",
       {"held.cdx", "main.cdx", "who.cdx"},
       {},
       {},
       "held.cdx",
       {"held.cdx"},
       WriteRefusal::kHeld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    for (const auto& d : c.directories) fs::create_directories(dir.File(d));
    for (const auto& f : c.files) WriteFile(dir.File(f), "x");
    for (const auto& r : c.read_only)
      fs::permissions(dir.File(r),
                      fs::perms::owner_write | fs::perms::group_write |
                          fs::perms::others_write,
                      fs::perm_options::remove);
    std::unique_ptr<testing::HeldByChild> holder;
    if (!c.held.empty())
      holder =
          std::make_unique<testing::HeldByChild>(dir.File(c.held), O_RDONLY);

    auto list = IndexDeletionList(platform::FileSystem::Default(), dir.path());
    const auto undeleted =
        DeleteAndConfirm(platform::FileSystem::Default(), list);
    EXPECT_EQ(undeleted.empty(), c.why == WriteRefusal::kNone);
    for (const UndeletedIndex& u : undeleted) {
      EXPECT_EQ(u.why, c.why) << u.path;
      EXPECT_EQ(u.path,
                platform::JoinPath(dir.path(),
                                   c.held.empty() ? c.read_only[0] : c.held));
    }
    EXPECT_EQ(Entries(dir.path()), c.remaining);
  }
}

TEST(IndexReset, ListHoldsLowerCasedFullPaths) {
  TempDir dir;
  WriteFile(dir.File("MAIN.CDX"), "x");
  auto list = IndexDeletionList(platform::FileSystem::Default(), dir.path());
  EXPECT_EQ(list, std::vector<std::string>{
                      platform::JoinPath(dir.path(), "main.cdx")});
  EXPECT_TRUE(
      IndexDeletionList(platform::FileSystem::Default(), dir.File("missing"))
          .empty());
}

// A file system whose deletes of one name are refused as the system refuses
// them inside a protected folder, where the files are neither held nor
// read-only: what no test can lay out on a real disk as the super-user.
class DeniedDeletes : public platform::ForwardingFileSystem {
 public:
  explicit DeniedDeletes(std::string name) : name_(std::move(name)) {}
  Status RemoveFile(const std::string& path) override {
    if (path.size() >= name_.size() &&
        path.compare(path.size() - name_.size(), name_.size(), name_) == 0)
      return Status::IOError(path + ": Access is denied. (5)");
    return ForwardingFileSystem::RemoveFile(path);
  }

 private:
  std::string name_;
};

TEST(IndexReset, AnIndexTheSystemWillNotDeleteIsNamedAsDenied) {
  TempDir dir;
  WriteFile(dir.File("main.cdx"), "x");
  WriteFile(dir.File("who.cdx"), "x");
  DeniedDeletes fs("who.cdx");
  const auto undeleted =
      DeleteAndConfirm(fs, IndexDeletionList(fs, dir.path()));
  ASSERT_EQ(undeleted.size(), 1u);
  EXPECT_EQ(undeleted[0].path, platform::JoinPath(dir.path(), "who.cdx"));
  EXPECT_EQ(undeleted[0].why, WriteRefusal::kDenied);
  EXPECT_FALSE(fs::exists(dir.File("main.cdx")));
}

// The message names each file with its reason and gives the advice of each
// reason met, once, held first; the reboot is suggested for held files only.
TEST(IndexReset, MessageNamesEachFileAndAdvisesPerReason) {
  EXPECT_EQ(IndexResetMessage({}), kIndexResetDone);
  const std::string head = std::string(kIndexResetFailedHead) + "\r\r";
  struct MessageCase {
    std::vector<UndeletedIndex> undeleted;
    std::string expected;
  };
  const MessageCase cases[] = {
      {{{"/d/main.cdx", WriteRefusal::kHeld}},
       head + "/d/main.cdx (다른 프로그램이 사용 중)\r\r" +
           kIndexResetHeldAdvice},
      {{{"/d/a.cdx", WriteRefusal::kReadOnly},
        {"/d/b.cdx", WriteRefusal::kReadOnly}},
       head + "/d/a.cdx (읽기 전용)\r/d/b.cdx (읽기 전용)\r\r" +
           kIndexResetReadOnlyAdvice},
      {{{"/d/a.cdx", WriteRefusal::kDenied}, {"/d/b.cdx", WriteRefusal::kHeld}},
       head +
           "/d/a.cdx (접근 권한 없음)\r/d/b.cdx (다른 프로그램이 사용 중)\r\r" +
           kIndexResetHeldAdvice + "\r" + kIndexResetDeniedAdvice},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(IndexResetMessage(c.undeleted), c.expected);
  }
  for (const char* advice :
       {kIndexResetReadOnlyAdvice, kIndexResetDeniedAdvice})
    EXPECT_EQ(std::string(advice).find("재부팅"), std::string::npos);
}

}  // namespace
}  // namespace pamiro::maintenance
