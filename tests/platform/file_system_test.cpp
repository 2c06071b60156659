// The platform file services on a real directory, with real second processes
// holding files open.
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "common/detail_log.h"
#include "platform/data_dir.h"
#include "platform/dir_search.h"
#include "support/held_by_child.h"
#include "support/temp_dir.h"

namespace pamiro::platform {
namespace {

using testing::HeldByChild;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

FileSystem& Fs() { return FileSystem::Default(); }

TEST(FileSystem, NamesMatchWithoutRegardToCase) {
  TempDir dir;
  WriteFile(dir.File("main.dbf"), "lower");
  WriteFile(dir.File("TONG.DBF"), "upper");
  struct Case {
    const char* asked;
    const char* found;
  } cases[] = {{"MAIN.DBF", "main.dbf"},
               {"Main.Dbf", "main.dbf"},
               {"tong.dbf", "TONG.DBF"},
               {"cont.dbf", "cont.dbf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(Fs().Resolve(dir.File(c.asked)), dir.File(c.found));
  }
  EXPECT_TRUE(Fs().FileExists(dir.File("MAIN.DBF")));
  EXPECT_TRUE(Fs().FileExists(dir.File("tong.dbf")));
  EXPECT_FALSE(Fs().FileExists(dir.File("cont.dbf")));
  EXPECT_TRUE(
      Fs().Open(dir.File("MAIN.dbf"), Access::kRead, Share::kDenyNone).ok());
}

TEST(FileSystem, CreateReplacesAFileOfAnotherCaseInPlace) {
  TempDir dir;
  WriteFile(dir.File("georae.dbf"), "old contents");
  {
    auto f = Fs().Create(dir.File("GEORAE.DBF"));
    ASSERT_TRUE(f.ok()) << f.status().ToString();
    ASSERT_TRUE(f.value()->WriteAt(0, "new", 3).ok());
  }
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
  EXPECT_EQ(ReadFile(dir.File("georae.dbf")), "new");
  // A new file takes the name as given.
  ASSERT_TRUE(Fs().Create(dir.File("Who.DBF")).ok());
  EXPECT_TRUE(std::filesystem::exists(dir.File("Who.DBF")));
}

TEST(FileSystem, FileExistsIsFalseForDirectories) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("x.cdx"));
  EXPECT_FALSE(Fs().FileExists(dir.File("x.cdx")));
  EXPECT_FALSE(Fs().FileExists(dir.File("X.CDX")));
  EXPECT_FALSE(Fs().RemoveFile(dir.File("x.cdx")).ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("x.cdx")));
}

TEST(FileSystem, ExclusiveOpenFailsWhileAnotherProcessHoldsTheFileInAnyMode) {
  TempDir dir;
  std::string path = dir.File("main.dbf");
  WriteFile(path, "data");
  for (int flags : {O_RDONLY, O_RDWR}) {
    SCOPED_TRACE(flags);
    HeldByChild held(path, flags);
    auto r = Fs().Open(dir.File("MAIN.DBF"), Access::kRead, Share::kExclusive);
    EXPECT_TRUE(r.status().IsInUse()) << r.status().ToString();
    EXPECT_TRUE(Fs().IsHeld(path));
    // A shared open is not refused.
    EXPECT_TRUE(Fs().Open(path, Access::kRead, Share::kDenyNone).ok());
  }
  // Once the other process has let go, the exclusive open succeeds.
  auto r = Fs().Open(path, Access::kReadWrite, Share::kExclusive);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  // ... and while we hold it, a second exclusive open fails.
  EXPECT_TRUE(
      Fs().Open(path, Access::kRead, Share::kExclusive).status().IsInUse());
}

TEST(FileSystem, AnOpenFileTellsWhetherOthersHoldIt) {
  TempDir dir;
  std::string path = dir.File("main.dbf");
  WriteFile(path, "data");
  auto own = Fs().Open(path, Access::kReadWrite, Share::kDenyNone);
  ASSERT_TRUE(own.ok());
  // Our open alone: IsHeld sees it, HeldElsewhere does not.
  EXPECT_TRUE(Fs().IsHeld(path));
  EXPECT_FALSE((*own)->HeldElsewhere());
  {
    auto second = Fs().Open(path, Access::kRead, Share::kDenyNone);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE((*own)->HeldElsewhere());
  }
  for (int flags : {O_RDONLY, O_RDWR}) {
    SCOPED_TRACE(flags);
    HeldByChild held(path, flags);
    EXPECT_TRUE((*own)->HeldElsewhere());
  }
  EXPECT_FALSE((*own)->HeldElsewhere());
}

TEST(FileSystem, ExclusiveOpenFailsOnAMissingFile) {
  TempDir dir;
  EXPECT_TRUE(Fs().Open(dir.File("tong.dbf"), Access::kRead, Share::kExclusive)
                  .status()
                  .IsNotFound());
}

TEST(FileSystem, DeleteFailsOnReadOnlyAndHeldFiles) {
  TempDir dir;
  WriteFile(dir.File("ro.cdx"), "x");
  chmod(dir.File("ro.cdx").c_str(), 0444);
  WriteFile(dir.File("held.cdx"), "x");
  WriteFile(dir.File("free.cdx"), "x");
  HeldByChild held(dir.File("held.cdx"), O_RDONLY);
  EXPECT_FALSE(Fs().RemoveFile(dir.File("RO.CDX")).ok());
  EXPECT_TRUE(Fs().RemoveFile(dir.File("held.cdx")).IsInUse());
  EXPECT_TRUE(Fs().RemoveFile(dir.File("FREE.CDX")).ok());
  EXPECT_TRUE(std::filesystem::exists(dir.File("ro.cdx")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("held.cdx")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("free.cdx")));
  EXPECT_TRUE(Fs().RemoveFile(dir.File("missing.cdx")).IsNotFound());
}

TEST(FileSystem, ReadWriteOpenOfAReadOnlyFileFails) {
  TempDir dir;
  WriteFile(dir.File("main.dbf"), "x");
  chmod(dir.File("main.dbf").c_str(), 0444);
  EXPECT_FALSE(
      Fs().Open(dir.File("main.dbf"), Access::kReadWrite, Share::kExclusive)
          .ok());
  EXPECT_TRUE(
      Fs().Open(dir.File("main.dbf"), Access::kRead, Share::kExclusive).ok());
}

TEST(DirectorySearch, ListsWithWindowsAttributesAndMask) {
  TempDir dir;
  WriteFile(dir.File("a.cdx"), "x");
  WriteFile(dir.File(".hidden.cdx"), "x");
  WriteFile(dir.File("ro.idx"), "x");
  chmod(dir.File("ro.idx").c_str(), 0444);
  std::filesystem::create_directory(dir.File("sub.cdx"));
  std::filesystem::create_directory(dir.File("rosub.cdx"));
  chmod(dir.File("rosub.cdx").c_str(), 0555);

  std::map<std::string, uint32_t> all;
  DirectorySearch search;
  SearchRec rec;
  for (bool ok = search.FindFirst(dir.path() + "/*.*", kAttrAnyFile, &rec); ok;
       ok = search.FindNext(&rec)) {
    all[rec.name] = rec.attr;
  }
  search.Close();
  EXPECT_EQ(all["a.cdx"], kAttrArchive);
  EXPECT_EQ(all[".hidden.cdx"], kAttrArchive | kAttrHidden);
  EXPECT_EQ(all["ro.idx"], kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(all["sub.cdx"], kAttrDirectory);
  EXPECT_EQ(all["rosub.cdx"], kAttrDirectory | kAttrReadOnly);
  EXPECT_EQ(all["."], kAttrDirectory);
  EXPECT_EQ(all.size(), 7u);  // with "." and ".."

  // Without the directory and hidden bits in the mask only plain files come
  // back.
  std::set<std::string> plain;
  for (bool ok = search.FindFirst(dir.path() + "/*.*",
                                  kAttrReadOnly | kAttrArchive, &rec);
       ok; ok = search.FindNext(&rec)) {
    plain.insert(rec.name);
  }
  EXPECT_EQ(plain, (std::set<std::string>{"a.cdx", "ro.idx"}));
  EXPECT_FALSE(
      search.FindFirst(dir.File("missing") + "/*.*", kAttrAnyFile, &rec));
}

// A folder that cannot be listed answers as an empty one does; the reason
// reaches the detail log, naming the folder.
TEST(DirectorySearch, FolderNotListedLogsWhy) {
  TempDir dir;
  const std::string missing = dir.File("missing");
  (void)TakeLoggedDetail();
  DirectorySearch search;
  SearchRec rec;
  EXPECT_FALSE(search.FindFirst(missing + "/*.*", kAttrAnyFile, &rec));
  const std::vector<std::string> logged = TakeLoggedDetail();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind(missing + "/: not listed: ", 0), 0u) << logged[0];
  // A folder that is read but holds no match logs nothing.
  EXPECT_FALSE(search.FindFirst(dir.path() + "/*.zip", kAttrAnyFile, &rec));
  EXPECT_TRUE(TakeLoggedDetail().empty());
}

TEST(Wildcards, MatchAsTheDirectorySearchDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {{"*.*", "main.dbf", true},    {"*.*", "noext", true},
               {"*.zip", "b.ZIP", true},     {"*.zip", "b.zipx", false},
               {"m?in.*", "main.dbf", true}, {"*.cdx", ".cdx", true},
               {"a*b*c", "axxbyyc", true},   {"a*b*c", "axxbyy", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match)
        << c.pattern << " " << c.name;
  }
}

TEST(DataDir, RootKeepsItsSeparator) {
  struct Case {
    const char* exe_dir;
    const char* data_dir;
  } cases[] = {
      {"/", "/"}, {"/home/kim/pamiro/", "/home/kim/pamiro"}, {"/a/", "/a"}};
  for (const auto& c : cases) EXPECT_EQ(DataDirFrom(c.exe_dir), c.data_dir);
  EXPECT_EQ(DataDirFrom("/") + "/main.dbf", "//main.dbf");
  EXPECT_EQ(ExecutableDirectory().back(), '/');
}

}  // namespace
}  // namespace pamiro::platform
