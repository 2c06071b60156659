// The index reset on real directories: one table of directory contents and the
// outcome, with a real second process holding a file open and a read-only file.
#include "maintenance/index_reset.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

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
  bool done;                             // "완료!" expected
};

TEST(IndexReset, DeletesIndexFilesAndConfirms) {
  const Case cases[] = {
      {"no index file",
       {"main.dbf", "notes.txt"},
       {},
       {},
       "",
       {"main.dbf", "notes.txt"},
       true},
      {"all three kinds and any table's",
       {"main.cdx", "x.idx", "prtformm.nsx", "other.cdx", "main.dbf"},
       {},
       {},
       "",
       {"main.dbf"},
       true},
      {"capitals", {"MAIN.CDX", "Tong.Cdx"}, {}, {}, "", {}, true},
      {"only the last extension counts",
       {"a.cdx.bak", "b.bak.cdx"},
       {},
       {},
       "",
       {"a.cdx.bak"},
       true},
      {"a name beginning with a dot stays",
       {".cdx", ".hidden.cdx"},
       {},
       {},
       "",
       {".cdx", ".hidden.cdx"},
       true},
      {"other index kinds stay",
       {"a.ntx", "b.ndx", "c.mdx"},
       {},
       {},
       "",
       {"a.ntx", "b.ndx", "c.mdx"},
       true},
      {"subdirectories are not entered",
       {"sub/main.cdx"},
       {"sub"},
       {},
       "",
       {"sub", "sub/main.cdx"},
       true},
      {"a directory named like an index",
       {},
       {"old.cdx"},
       {},
       "",
       {"old.cdx"},
       true},
      {"a read-only directory named like an index",
       {},
       {"ro.cdx"},
       {"ro.cdx"},
       "",
       {"ro.cdx"},
       true},
      {"a read-only index stays and fails",
       {"ro.cdx", "rw.cdx"},
       {},
       {"ro.cdx"},
       "",
       {"ro.cdx"},
       false},
      {"a held index stays and fails, others go",
       {"held.cdx", "main.cdx", "who.cdx"},
       {},
       {},
       "held.cdx",
       {"held.cdx"},
       false},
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
    bool done = DeleteAndConfirm(platform::FileSystem::Default(), list);
    EXPECT_EQ(done, c.done);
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

}  // namespace
}  // namespace pamiro::maintenance
