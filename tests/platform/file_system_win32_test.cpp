// The platform layer on Windows itself: sharing modes against a real second
// process, read-only and held files, names made new, listings with the
// system's attributes, and paths written with backslashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/data_dir.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/win32.h"
#include "support/held_by_process_win32.h"
#include "support/temp_dir.h"

namespace pamiro::platform {
namespace {

using pamiro::testing::HeldByProcess;
using pamiro::testing::ReadFile;
using pamiro::testing::TempDir;
using pamiro::testing::WriteFile;

FileSystem& Fs() { return FileSystem::Default(); }

void SetReadOnly(const std::string& path, bool on) {
  const DWORD attr = GetFileAttributesW(Widen(path).c_str());
  ASSERT_NE(attr, INVALID_FILE_ATTRIBUTES);
  SetFileAttributesW(Widen(path).c_str(),
                     on ? attr | FILE_ATTRIBUTE_READONLY
                        : attr & ~DWORD(FILE_ATTRIBUTE_READONLY));
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Win32FileSystem, AFileAnotherProgramHoldsRefusesTheExclusiveOpen) {
  TempDir dir;
  const std::string path = dir.File("main.dbf");
  WriteFile(path, "ledger");
  for (const char* mode : {"read", "write"}) {
    SCOPED_TRACE(mode);
    {
      HeldByProcess held(path, mode);
      EXPECT_TRUE(Fs().IsHeld(path));
      auto exclusive = Fs().Open(path, Access::kRead, Share::kExclusive);
      EXPECT_TRUE(exclusive.status().IsInUse())
          << exclusive.status().ToString();
      // Shared use goes on beside the other program.
      auto shared = Fs().Open(path, Access::kReadWrite, Share::kDenyNone);
      ASSERT_TRUE(shared.ok()) << shared.status().ToString();
      EXPECT_TRUE((*shared)->HeldElsewhere());
    }
    EXPECT_FALSE(Fs().IsHeld(path));
    EXPECT_TRUE(Fs().Open(path, Access::kRead, Share::kExclusive).ok());
  }
  // An exclusive holder refuses even shared opens.
  HeldByProcess held(path, "exclusive");
  EXPECT_TRUE(
      Fs().Open(path, Access::kRead, Share::kDenyNone).status().IsInUse());
}

TEST(Win32FileSystem, OwnOpensAreNotAnotherProgramsHold) {
  TempDir dir;
  const std::string path = dir.File("main.dbf");
  WriteFile(path, "ledger");
  auto own = Fs().Open(path, Access::kReadWrite, Share::kDenyNone);
  ASSERT_TRUE(own.ok());
  EXPECT_FALSE((*own)->HeldElsewhere());
  // It still counts for IsHeld and refuses an exclusive open and a delete.
  EXPECT_TRUE(Fs().IsHeld(path));
  EXPECT_TRUE(
      Fs().Open(path, Access::kRead, Share::kExclusive).status().IsInUse());
  EXPECT_TRUE(Fs().RemoveFile(path).IsInUse());
  EXPECT_EQ(ReadFile(path), "ledger");
}

TEST(Win32FileSystem, AHeldTargetRefusesTheReplace) {
  TempDir dir;
  const std::string dest = dir.File("cont.dbf");
  WriteFile(dest, "old");
  auto write_new = [&](const char* bytes) {
    FileReplacement::Options options;
    options.temp_path = dir.File(".cont.dbf.tmp");
    auto r = FileReplacement::Begin(Fs(), dest, options);
    EXPECT_TRUE(r.ok()) << r.status().ToString();
    if (!r.ok()) return Status::IOError("no replacement");
    EXPECT_TRUE((*r)->Append(bytes, std::strlen(bytes)).ok());
    return (*r)->Commit([&] { return Fs().IsHeld(dest); });
  };
  {
    HeldByProcess held(dest, "read");
    EXPECT_TRUE(write_new("new").IsInUse());
    // Windows itself refuses to rename over a file opened without delete
    // sharing, whatever the caller asked beforehand.
    WriteFile(dir.File("other"), "other");
    EXPECT_FALSE(Fs().Rename(dir.File("other"), dest).ok());
    ASSERT_TRUE(Fs().RemoveFile(dir.File("other")).ok());
  }
  EXPECT_EQ(ReadFile(dest), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"cont.dbf"});
  ASSERT_TRUE(write_new("new").ok());
  EXPECT_EQ(ReadFile(dest), "new");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"cont.dbf"});
}

TEST(Win32FileSystem, ReadOnlyAndHeldFilesRefuseTheDelete) {
  TempDir dir;
  const std::string path = dir.File("main.cdx");
  WriteFile(path, "index");
  SetReadOnly(path, true);
  Status s = Fs().RemoveFile(path);
  EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << s.ToString();
  EXPECT_EQ(
      Fs().Open(path, Access::kReadWrite, Share::kDenyNone).status().code(),
      Status::Code::kInvalidArgument);
  SetReadOnly(path, false);
  {
    HeldByProcess held(path, "read");
    EXPECT_TRUE(Fs().RemoveFile(path).IsInUse());
  }
  EXPECT_TRUE(Fs().FileExists(path));
  EXPECT_TRUE(Fs().RemoveFile(path).ok());
  EXPECT_TRUE(Fs().RemoveFile(path).IsNotFound());
  EXPECT_EQ(Fs().RemoveFile(dir.path()).code(), Status::Code::kInvalidArgument);
}

TEST(Win32FileSystem, NewNamesNeverReplaceAnEntryInAnyLetterCase) {
  TempDir dir;
  WriteFile(dir.File("Taken.zip"), "kept");
  auto made = Fs().CreateNew(dir.File("TAKEN.ZIP"));
  EXPECT_EQ(made.status().code(), Status::Code::kInvalidArgument);
  WriteFile(dir.File("temp"), "temp");
  EXPECT_EQ(
      Fs().RenameNoReplace(dir.File("temp"), dir.File("taken.zip")).code(),
      Status::Code::kInvalidArgument);
  EXPECT_EQ(ReadFile(dir.File("Taken.zip")), "kept");
  ASSERT_TRUE(
      Fs().RenameNoReplace(dir.File("temp"), dir.File("free.zip")).ok());
  EXPECT_EQ(ReadFile(dir.File("free.zip")), "temp");
  // Directories: made once, found again in any letter case, refused over a
  // file.
  EXPECT_TRUE(Fs().CreateDirectory(dir.File("backup")).ok());
  EXPECT_TRUE(Fs().CreateDirectory(dir.File("BACKUP")).ok());
  EXPECT_EQ(Fs().CreateDirectory(dir.File("free.zip")).code(),
            Status::Code::kInvalidArgument);
  EXPECT_TRUE(Fs().SyncDirectory(dir.path()).ok());
  // The name as the directory has it.
  EXPECT_EQ(Fs().Resolve(dir.File("TAKEN.zip")), dir.File("Taken.zip"));
}

TEST(Win32FileSystem, ListingsCarryTheSystemsAttributes) {
  TempDir dir;
  WriteFile(dir.File("main.dbf"), std::string(1000, 'x'));
  WriteFile(dir.File("main.cdx"), "i");
  WriteFile(dir.File("hidden.cdx"), "h");
  SetFileAttributesW(Widen(dir.File("hidden.cdx")).c_str(),
                     FILE_ATTRIBUTE_HIDDEN);
  SetReadOnly(dir.File("main.cdx"), true);
  ASSERT_TRUE(Fs().CreateDirectory(dir.File("backup")).ok());
  auto plain = Fs().List(dir.path(), "*.CDX", 0);
  ASSERT_TRUE(plain.ok());
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ((*plain)[0].name, "main.cdx");
  EXPECT_NE((*plain)[0].attr & kAttrReadOnly, 0u);
  auto all = Fs().List(dir.path(), "*.*", kAttrAnyFile);
  ASSERT_TRUE(all.ok());
  std::map<std::string, DirEntry> by_name;
  for (const DirEntry& e : *all) by_name[e.name] = e;
  EXPECT_EQ(by_name["main.dbf"].size, 1000u);
  EXPECT_NE(by_name["hidden.cdx"].attr & kAttrHidden, 0u);
  EXPECT_NE(by_name["backup"].attr & kAttrDirectory, 0u);
  EXPECT_EQ(by_name.count(".."), 1u);
  SetReadOnly(dir.File("main.cdx"), false);
}

TEST(Win32FileSystem, ScratchFilesVanishWithTheirHandle) {
  TempDir dir;
  {
    auto scratch = CreateScratchFile(dir.path());
    ASSERT_TRUE(scratch.ok()) << scratch.status().ToString();
    ASSERT_TRUE((*scratch)->WriteAt(0, "run", 3).ok());
    char buf[3];
    size_t got = 0;
    ASSERT_TRUE((*scratch)->ReadAt(0, buf, 3, &got).ok());
    EXPECT_EQ(std::string(buf, got), "run");
  }
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(Win32Paths, BackslashesAndDriveRoots) {
  EXPECT_EQ(JoinPath("C:\\PamiroV2", "main.dbf"), "C:\\PamiroV2\\main.dbf");
  EXPECT_EQ(JoinPath("C:\\", "main.dbf"), "C:\\main.dbf");
  EXPECT_EQ(DataDirFrom("C:\\PamiroV2\\"), "C:\\PamiroV2");
  EXPECT_EQ(DataDirFrom("C:\\"), "C:\\");
  EXPECT_EQ(DirectoryOf("C:\\PamiroV2\\main.dbf"), "C:\\PamiroV2");
  EXPECT_EQ(DirectoryOf("C:\\main.dbf"), "C:\\");
  const std::string exe_dir = ExecutableDirectory();
  EXPECT_EQ(exe_dir.back(), '\\');
  EXPECT_EQ(exe_dir[1], ':');
}

}  // namespace
}  // namespace pamiro::platform
