// Where a data folder lies: inside another folder, inside the temporary
// folder, the VirtualStore folder Windows redirects it to (laid out by hand
// under a LOCALAPPDATA of the test's own), and the lengths of names in the
// system's code page and the platform's units.
#include "platform/data_folder_places.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_system.h"
#include "platform/name_limits.h"
#include "platform/path.h"
#include "support/temp_dir.h"
#include "support/temporary_folder_guard.h"

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace pamiro::platform {
namespace {

using testing::TempDir;

TEST(DataFolderPlaces, InsideADirectory) {
  struct Case {
    const char* dir;
    const char* parent;
    bool inside;
  };
#ifdef _WIN32
  const Case cases[] = {
      {"C:\\Users\\kim\\AppData\\Local\\Temp\\Temp1_pamiro.zip",
       "C:\\Users\\kim\\AppData\\Local\\Temp", true},
      {"c:\\users\\KIM\\appdata\\local\\temp\\x",
       "C:\\Users\\kim\\AppData\\"
       "Local\\Temp\\",
       true},
      {"C:\\Users\\kim\\AppData\\Local\\Temp",
       "C:\\Users\\kim\\AppData\\Local"
       "\\Temp",
       true},
      {"C:\\Users\\kim\\AppData\\Local\\Temperature",
       "C:\\Users\\kim\\AppData\\Local\\Temp", false},
      {"C:\\Users\\kim\\Downloads", "C:\\Users\\kim\\AppData\\Local\\Temp",
       false},
      {"C:/Users/kim/AppData/Local/Temp/x",
       "C:\\Users\\kim\\AppData\\Local\\"
       "Temp",
       true},
      {"D:\\PamiroV2", "C:\\", false},
      {"C:\\PamiroV2", "C:\\", true},
  };
#else
  const Case cases[] = {
      {"/tmp/pamiro", "/tmp", true},
      {"/tmp/pamiro/", "/tmp/", true},
      {"/tmp", "/tmp", true},
      {"/tmpfiles/pamiro", "/tmp", false},
      {"/home/kim/Downloads", "/tmp", false},
      {"/TMP/pamiro", "/tmp", false},
      {"/anything", "/", true},
      {"/tmp", "", false},
  };
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(IsInsideDirectory(c.dir, c.parent), c.inside)
        << c.dir << " in " << c.parent;
  }
}

TEST(DataFolderPlaces, TheTemporaryFolderAndOthers) {
  TempDir dir;  // made in the system's temporary folder
  EXPECT_TRUE(InTemporaryDirectory(dir.path()));
  EXPECT_TRUE(InTemporaryDirectory(TemporaryDirectory()));
  // With the temporary folder moved to one of the test's own, a folder beside
  // it is outside, whether or not the tree lies under the usual one.
  std::filesystem::create_directories(dir.File("temp"));
  std::filesystem::create_directories(dir.File("Downloads"));
  testing::TemporaryFolderGuard temp_folder(dir.File("temp"));
  EXPECT_TRUE(InTemporaryDirectory(dir.File("temp")));
  EXPECT_FALSE(InTemporaryDirectory(dir.File("Downloads")));
  EXPECT_FALSE(InTemporaryDirectory(dir.path()));
}

TEST(NameLimits, SystemCodePageBytes) {
  EXPECT_EQ(SystemCodePageLength("main.dbf"), 8u);
  EXPECT_EQ(SystemCodePageLength(""), 0u);
#ifdef _WIN32
  // Two bytes a Hangul syllable under code page 949; under a code page
  // without Hangul each becomes one substitute byte.
  const size_t hangul = GetACP() == 949 ? 2 : 1;
#else
  const size_t hangul = 3;  // UTF-8
#endif
  EXPECT_EQ(SystemCodePageLength("가계부"), 3 * hangul);
  EXPECT_EQ(SystemCodePageLength("C:/문서/main.dbf"), 12 + 2 * hangul);
}

// A path of exactly `units` ASCII characters, in names of 100 at most.
std::string PathOfLength(size_t units) {
  std::string s;
  while (s.size() + 101 < units) s += kPathSeparator + std::string(100, 'p');
  return s + kPathSeparator + std::string(units - s.size() - 1, 'q');
}

TEST(NameLimits, PathsThatTheFileServicesTake) {
  const std::string name255(255, 'n');
  const std::string sep(1, kPathSeparator);
  std::string hangul85;  // 255 bytes of UTF-8, 85 UTF-16 units
  for (int i = 0; i < 85; ++i) hangul85 += "가";
  struct Case {
    std::string path;
    bool directory;
    bool fits;
  };
  const Case cases[] = {
      {sep + name255, false, true},
      {sep + name255 + "n", false, false},
      {sep + name255 + sep + "m", false, true},
      {sep + hangul85, false, true},
      {PathOfLength(kMaxPathUnits), false, true},
      {PathOfLength(kMaxPathUnits + 1), false, false},
      {PathOfLength(kMaxNewDirectoryUnits), true, true},
      {PathOfLength(kMaxNewDirectoryUnits + 1), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathFitsPlatform(c.path, c.directory), c.fits)
        << c.path.size() << " bytes: " << c.path.substr(0, 40);
  }
}

#ifdef _WIN32
TEST(DataFolderPlaces, VirtualStoreFolderOfADataFolder) {
  struct Case {
    const char* local;
    const char* dir;
    const char* store;
  };
  const Case cases[] = {
      {"C:\\Users\\kim\\AppData\\Local", "C:\\Program Files (x86)\\PamiroV2",
       "C:\\Users\\kim\\AppData\\Local\\VirtualStore\\Program Files "
       "(x86)\\PamiroV2"},
      {"C:\\Users\\kim\\AppData\\Local", "d:\\PamiroV2\\",
       "C:\\Users\\kim\\AppData\\Local\\VirtualStore\\PamiroV2"},
      {"C:\\Users\\kim\\AppData\\Local", "C:\\",
       "C:\\Users\\kim\\AppData\\Local\\VirtualStore"},
      {"C:\\Users\\kim\\AppData\\Local", "\\\\server\\share\\PamiroV2", ""},
      {"", "C:\\Program Files\\PamiroV2", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualStoreFolder(c.local, c.dir), c.store) << c.dir;
  }
}

// LOCALAPPDATA points at a folder of the test's own, and the VirtualStore
// copy is laid out there by hand, as Windows lays it out for a redirected
// program. This process is 64-bit, so Windows never redirects it.
TEST(DataFolderPlaces, FindsTheLedgerInTheVirtualStore) {
  TempDir local, data;
  const std::wstring old_local = [] {
    wchar_t buf[1024];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buf, 1024);
    return n > 0 && n < 1024 ? std::wstring(buf, n) : std::wstring();
  }();
  SetEnvironmentVariableW(L"LOCALAPPDATA", Widen(local.path()).c_str());
  EXPECT_EQ(VirtualStoreLedger(data.path()), "") << "no copy yet";

  const std::string store = VirtualStoreFolder(local.path(), data.path());
  ASSERT_FALSE(store.empty());
  std::filesystem::create_directories(std::filesystem::u8path(store));
  testing::WriteFile(JoinPath(store, "MAIN.DBF"), "the redirected ledger");
  EXPECT_EQ(VirtualStoreLedger(data.path()), JoinPath(store, "MAIN.DBF"));
  // A folder of that name is no ledger.
  std::filesystem::remove(JoinPath(store, "MAIN.DBF"));
  std::filesystem::create_directory(JoinPath(store, "main.dbf"));
  EXPECT_EQ(VirtualStoreLedger(data.path()), "");

  SetEnvironmentVariableW(L"LOCALAPPDATA",
                          old_local.empty() ? nullptr : old_local.c_str());
}
#endif

}  // namespace
}  // namespace pamiro::platform
