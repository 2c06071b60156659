// The repair's safety copy on real files: what the archive holds (read back
// with libzip and with the unzip tool), that the restore button puts the
// original bytes back from it, that a failure at any step leaves neither
// archive nor temporary file and no data file changed, and how it names
// archives when names are taken. Also the platform calls it relies on.
#include "repair/safety_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zip.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "support/without_permission_bypass.h"
#endif

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "data/absent_note.h"
#include "data/restore_backup.h"
#include "platform/forwarding_file_system.h"
#include "platform/path.h"
#include "support/held_by_child.h"
#include "support/host_tools.h"
#include "support/read_only_folder.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "zip/zip_master.h"

namespace pamiro::repair {
namespace {

namespace fs = std::filesystem;
using platform::FileSystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::vector<std::string> kTables(std::begin(kRepairedTables),
                                       std::end(kRepairedTables));

// `name` in `dir`, as the tool writes paths on this platform.
std::string In(const std::string& dir, const std::string& name) {
  return platform::JoinPath(dir, name);
}

std::tm When(int sec = 30) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 16;
  t.tm_hour = 7;
  t.tm_min = 15;
  t.tm_sec = sec;
  t.tm_isdst = -1;
  return t;
}

// Ledger-like bytes: repeated records with a changing counter and amount, so
// that deflate has work to do and the file spans several 1 MiB read chunks.
std::string LedgerBytes(size_t size) {
  std::mt19937 rng(11);
  std::string out;
  out.reserve(size + 200);
  for (int r = 0; out.size() < size; ++r) {
    out += " 20260101\xB0\xC5\xB7\xA1 " + std::to_string(r % 97) +
           std::string(20, ' ');
    out += std::to_string(rng() % 100000) + '\x1a';
  }
  out.resize(size);
  return out;
}

std::string Noise(size_t size) {
  std::mt19937 rng(5);
  std::string out(size, '\0');
  for (char& c : out) c = char(rng());
  return out;
}

// Every regular file of `dir` (not recursing), name to bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file())
      files[e.path().filename().string()] = ReadFile(e.path().string());
  }
  return files;
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    names.insert(e.path().filename().string());
  return names;
}

struct Entry {
  std::string bytes;
  int32_t method;
};

// The entries of an archive, read back with libzip after its consistency check.
std::map<std::string, Entry> ReadArchive(const std::string& path) {
  std::map<std::string, Entry> entries;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(za, nullptr) << path << ": libzip error " << err;
  if (za == nullptr) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, zip_uint64_t(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
    EXPECT_NE(f, nullptr);
    if (f == nullptr) continue;
    EXPECT_EQ(zip_fread(f, bytes.data(), bytes.size()),
              zip_int64_t(bytes.size()))
        << st.name;
    zip_fclose(f);
    entries[st.name] = {bytes, int32_t(st.comp_method)};
  }
  zip_close(za);
  return entries;
}

// The archive's comment as libzip reads it.
std::string ArchiveComment(const std::string& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(za, nullptr) << path << ": libzip error " << err;
  if (za == nullptr) return "";
  int len = 0;
  const char* text = zip_get_archive_comment(za, &len, ZIP_FL_ENC_RAW);
  std::string comment = text ? std::string(text, size_t(len)) : "";
  zip_close(za);
  return comment;
}

// A data directory as the repair finds it: the ledger over several read chunks,
// a table of noise that deflate cannot pack, one table under upper-case
// letters, one empty table, tong.dbf missing, and an index and a foreign file
// that the copy must leave out.
class SafetyCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(Path("main.dbf"), LedgerBytes(2'500'000));
    WriteFile(Path("GEORAE.DBF"), "georae table\r\x1a");
    WriteFile(Path("type.dbf"), std::string("type\0\xff", 6));
    WriteFile(Path("cont.dbf"), Noise(1'500'000));
    WriteFile(Path("state.dbf"), "");
    WriteFile(Path("who.dbf"), "who");
    WriteFile(Path("main.cdx"), "index");
    WriteFile(Path("tolva.ini"), "settings");
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Backup() const { return dir_.File("backup"); }
  SafetyCopyRequest Request(int level = kSafetyCopyDeflateLevel) const {
    return SafetyCopyRequest{dir_.path(), kTables, When(), level};
  }
  // The bytes each entry must hold, under the lower-case names.
  std::map<std::string, std::string> Expected() const {
    auto files = Snapshot(dir_.path());
    return {
        {"main.dbf", files["main.dbf"]},   {"georae.dbf", files["GEORAE.DBF"]},
        {"type.dbf", files["type.dbf"]},   {"cont.dbf", files["cont.dbf"]},
        {"state.dbf", files["state.dbf"]}, {"who.dbf", files["who.dbf"]}};
  }

  TempDir dir_;
};

TEST_F(SafetyCopyTest, ArchiveHoldsTheTablesByteForByteAtEachLevel) {
  for (int level : {0, 1, 6, 9}) {
    SCOPED_TRACE(level);
    fs::remove_all(Backup());
    auto path = WriteSafetyCopy(FileSystem::Default(), Request(level));
    ASSERT_TRUE(path.ok()) << path.status().ToString();
    EXPECT_EQ(*path, In(Backup(), "repair-20261216-071530.zip"));
    EXPECT_EQ(Names(Backup()),
              std::set<std::string>{"repair-20261216-071530.zip"});

    auto entries = ReadArchive(*path);
    std::map<std::string, std::string> got;
    for (const auto& [name, e] : entries) {
      got[name] = e.bytes;
      // Noise is stored at every level; an empty entry has no data to pack.
      if (e.bytes.empty()) continue;
      const bool deflated = level > 0 && name != "cont.dbf";
      EXPECT_EQ(e.method, deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE) << name;
    }
    EXPECT_TRUE(got == Expected());
    // An independent reader agrees: every entry tests good.
    if (testing::kHostToolsRun) {
      EXPECT_EQ(std::system(("unzip -tqq '" + *path + "' >/dev/null").c_str()),
                0);
    }
  }
}

TEST_F(SafetyCopyTest, RestoreButtonOnTheCopyPutsTheOriginalsBack) {
  const auto before = Snapshot(dir_.path());
  const auto expected = Expected();
  auto path = WriteSafetyCopy(FileSystem::Default(), Request());
  ASSERT_TRUE(path.ok()) << path.status().ToString();

  // What a repair does: rewrite the ledger, delete and re-create the tables.
  WriteFile(Path("main.dbf"), LedgerBytes(1'000'000) + "rewritten");
  fs::remove(Path("GEORAE.DBF"));
  WriteFile(Path("georae.dbf"), "new georae");
  WriteFile(Path("state.dbf"), "new state");
  fs::remove(Path("who.dbf"));

  testing::ScriptedUi ui;
  zip::TZipMaster zm(ui);
  zm.LoadUnzDll();
  ASSERT_TRUE(ui.messages.empty()) << ui.messages[0];
  ui.chosen_files.push_back(*path);
  RunRestoreButton(zm, dir_.path(), ui);
  ASSERT_EQ(ui.messages,
            std::vector<std::string>{"백업 파일을 재생하였습니다."});

  auto after = Snapshot(dir_.path());
  for (const auto& [name, bytes] : expected)
    EXPECT_TRUE(after[name] == bytes) << name;
  EXPECT_FALSE(after.count("tong.dbf"));
  EXPECT_FALSE(after.count("main.cdx"));  // the restore drops stale indexes
  EXPECT_EQ(after["tolva.ini"], before.at("tolva.ini"));
}

// No entry, only the end record with the note that tong.dbf was absent (a
// name outside the restore set is not noted).
TEST_F(SafetyCopyTest, NoTableAtAllGivesAnEmptyArchive) {
  auto path =
      WriteSafetyCopy(FileSystem::Default(),
                      {dir_.path(), {"tong.dbf", "none.dbf"}, When(), 1});
  ASSERT_TRUE(path.ok()) << path.status().ToString();
  const std::string note = AbsentNote({"tong.dbf"});
  EXPECT_EQ(ReadFile(*path).size(), 22u + note.size());
  EXPECT_TRUE(ReadArchive(*path).empty());
  EXPECT_EQ(ArchiveComment(*path), note);
}

TEST_F(SafetyCopyTest, BadFileListsAreRefusedBeforeAnythingIsWritten) {
  const std::vector<std::vector<std::string>> lists = {
      {""}, {"sub/main.dbf"}, {"..\\main.dbf"}, {"main.dbf", "MAIN.DBF"}};
  for (const auto& files : lists) {
    auto r =
        WriteSafetyCopy(FileSystem::Default(), {dir_.path(), files, When(), 1});
    EXPECT_EQ(r.status().code(), Status::Code::kInvalidArgument) << files[0];
  }
  EXPECT_FALSE(fs::exists(Backup()));
}

// Taken names are passed over, in any letter case and of any kind of entry;
// existing backups are never touched.
TEST_F(SafetyCopyTest, TakenNamesAreSkippedAndNeverReplaced) {
  struct Case {
    const char* what;
    std::vector<std::string> files, dirs, links;
    std::string expected;
  } cases[] = {
      {"free", {}, {}, {}, "repair-20261216-071530.zip"},
      {"taken",
       {"repair-20261216-071530.zip"},
       {},
       {},
       "repair-20261216-071530-2.zip"},
      {"taken in capitals",
       {"REPAIR-20261216-071530.ZIP"},
       {},
       {},
       "repair-20261216-071530-2.zip"},
      {"taken by a folder and a dangling link",
       {"repair-20261216-071530.zip"},
       {"repair-20261216-071530-2.zip"},
       {"repair-20261216-071530-3.zip"},
       "repair-20261216-071530-4.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    if (!c.links.empty()) continue;  // links need privileges there
#endif
    fs::remove_all(Backup());
    fs::create_directory(Backup());
    for (const auto& f : c.files) WriteFile(In(Backup(), f), "old backup " + f);
    for (const auto& d : c.dirs) fs::create_directory(In(Backup(), d));
    for (const auto& l : c.links)
      fs::create_symlink(dir_.File("nowhere"), In(Backup(), l));
    auto path = WriteSafetyCopy(FileSystem::Default(), Request());
    ASSERT_TRUE(path.ok()) << path.status().ToString();
    EXPECT_EQ(*path, In(Backup(), c.expected));
    EXPECT_EQ(ReadArchive(*path).size(), 6u);
    for (const auto& f : c.files)
      EXPECT_EQ(ReadFile(In(Backup(), f)), "old backup " + f);
    for (const auto& l : c.links) EXPECT_TRUE(fs::is_symlink(In(Backup(), l)));
    EXPECT_FALSE(fs::exists(dir_.File("nowhere")));
  }
}

TEST_F(SafetyCopyTest, CopiesInTheSameSecondGetDistinctNames) {
  std::set<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    auto path = WriteSafetyCopy(FileSystem::Default(), Request());
    ASSERT_TRUE(path.ok()) << path.status().ToString();
    paths.insert(*path);
  }
  const std::set<std::string> expected = {"repair-20261216-071530.zip",
                                          "repair-20261216-071530-2.zip",
                                          "repair-20261216-071530-3.zip"};
  EXPECT_EQ(Names(Backup()), expected);
  EXPECT_EQ(paths.size(), 3u);
  for (const auto& p : paths)
    EXPECT_TRUE(ReadFile(p) == ReadFile(*paths.begin()));
}

// A copy cut off by a crash leaves its temporary file; the next copy removes
// it, but not one that another process holds (a copy running right now).
TEST_F(SafetyCopyTest, TemporaryFilesOfAnInterruptedCopyGo) {
  fs::create_directory(Backup());
  WriteFile(In(Backup(), "~repair-999-1.tmp"), "half an archive");
  WriteFile(In(Backup(), "~repair-999-2.tmp"), "another copy's archive");
  WriteFile(In(Backup(), "keep.zip"), "the user's own");
  Result<std::string> path = std::string();
  {
    testing::HeldByChild holder(In(Backup(), "~repair-999-2.tmp"), O_RDONLY);
    path = WriteSafetyCopy(FileSystem::Default(), Request());
  }
  ASSERT_TRUE(path.ok()) << path.status().ToString();
  const std::set<std::string> expected = {"~repair-999-2.tmp", "keep.zip",
                                          "repair-20261216-071530.zip"};
  EXPECT_EQ(Names(Backup()), expected);
}

TEST_F(SafetyCopyTest, ABackupFolderInCapitalsIsUsed) {
  fs::create_directory(Path("BackUp"));
  auto path = WriteSafetyCopy(FileSystem::Default(), Request());
  ASSERT_TRUE(path.ok()) << path.status().ToString();
  EXPECT_EQ(*path, In(Path("BackUp"), "repair-20261216-071530.zip"));
  EXPECT_EQ(Names(dir_.path()).count("backup"), 0u);  // no second folder
}

// ---------------------------------------------------------------------------
// Failures.

enum class Fault {
  kNone,
  kCreateFolder,
  kCreateTemp,
  kFirstWrite,
  kLaterWrite,  // a full disk after the first megabytes
  kSync,
  kRename,
  kSyncFolder,
  kOpenInput,
  kFirstRead,     // the first read of the ledger
  kLaterRead,     // a read in the middle of the ledger's stream
  kInputShrinks,  // the ledger is cut short in the middle of its stream
  kArchiveOpen,   // the written archive does not open to be read back
  kArchiveRead,   // nor read
};

// Forwards to the real file system, failing one step on request. It also
// records the largest read asked of an input, to show that reads stay small.
class FaultyFileSystem final : public platform::ForwardingFileSystem {
 public:
  explicit FaultyFileSystem(Fault fault) : fault_(fault) {}

  class FaultyFile final : public platform::File {
   public:
    FaultyFile(std::unique_ptr<platform::File> inner, FaultyFileSystem* fs,
               bool is_archive)
        : inner_(std::move(inner)), fs_(fs), is_archive_(is_archive) {}
    Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
      fs_->largest_read = std::max(fs_->largest_read, n);
      if (is_archive_ && fs_->fault_ == Fault::kArchiveRead)
        return Status::IOError("read fault");
      if (!inner_->path().ends_with("main.dbf"))
        return inner_->ReadAt(offset, buf, n, got);
      if (++reads_ == 1 && fs_->fault_ == Fault::kFirstRead)
        return Status::IOError("read fault");
      // The stream reads 1 MiB at a time; samples are smaller.
      if (offset > 0 && n >= (size_t(1) << 20)) {
        if (fs_->fault_ == Fault::kLaterRead)
          return Status::IOError("read fault");
        if (fs_->fault_ == Fault::kInputShrinks)
          return inner_->ReadAt(offset, buf, n / 2, got);
      }
      return inner_->ReadAt(offset, buf, n, got);
    }
    Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
      ++writes_;
      if (is_archive_ && fs_->fault_ == Fault::kFirstWrite && writes_ == 1)
        return Status::IOError("write fault");
      if (is_archive_ && fs_->fault_ == Fault::kLaterWrite && writes_ == 2)
        return Status::IOError("No space left on device");
      return inner_->WriteAt(offset, buf, n);
    }
    Status Truncate(uint64_t size) override { return inner_->Truncate(size); }
    Result<uint64_t> Size() override { return inner_->Size(); }
    Status Sync() override {
      if (is_archive_ && fs_->fault_ == Fault::kSync)
        return Status::IOError("sync fault");
      return inner_->Sync();
    }
    const std::string& path() const override { return inner_->path(); }

   private:
    std::unique_ptr<platform::File> inner_;
    FaultyFileSystem* fs_;
    bool is_archive_;
    int reads_ = 0, writes_ = 0;
  };

  Result<std::unique_ptr<platform::File>> Open(const std::string& p,
                                               platform::Access a,
                                               platform::Share s) override {
    if (fault_ == Fault::kOpenInput && p.ends_with("cont.dbf"))
      return Status::InUse(p + ": open fault");
    const bool archive = p.ends_with(".tmp");
    if (fault_ == Fault::kArchiveOpen && archive)
      return Status::IOError(p + ": open fault");
    return Wrap(base().Open(p, a, s), archive);
  }
  Result<std::unique_ptr<platform::File>> Create(
      const std::string& p) override {
    return Wrap(base().Create(p), true);
  }
  Status CreateDirectory(const std::string& p) override {
    if (fault_ == Fault::kCreateFolder)
      return Status::IOError(p + ": folder fault");
    return base().CreateDirectory(p);
  }
  Result<std::unique_ptr<platform::File>> CreateNew(
      const std::string& p) override {
    if (fault_ == Fault::kCreateTemp)
      return Status::IOError(p + ": create fault");
    return Wrap(base().CreateNew(p), true);
  }
  Status RenameNoReplace(const std::string& f, const std::string& t) override {
    if (fault_ == Fault::kRename) return Status::IOError("rename fault");
    return base().RenameNoReplace(f, t);
  }
  Status SyncDirectory(const std::string& d) override {
    if (fault_ == Fault::kSyncFolder)
      return Status::IOError("folder sync fault");
    return base().SyncDirectory(d);
  }

  size_t largest_read = 0;

 private:
  Result<std::unique_ptr<platform::File>> Wrap(
      Result<std::unique_ptr<platform::File>> f, bool is_archive) {
    if (!f.ok()) return f.status();
    return std::unique_ptr<platform::File>(
        new FaultyFile(std::move(*f), this, is_archive));
  }

  Fault fault_;
};

TEST_F(SafetyCopyTest, AFailureAtAnyStepLeavesNoArchiveAndNoChangedFile) {
  struct Case {
    Fault fault;
    const char* sentence;  // the start of the user's sentence
    const char* detail;    // what the technical part names
  } cases[] = {
      {Fault::kCreateFolder, "backup 폴더를 만들 수 없어 치료 전 안전 사본을",
       "folder fault"},
      {Fault::kCreateTemp, "치료 전 안전 사본 파일을 쓰지 못하였습니다.",
       "create fault"},
      {Fault::kFirstWrite, "치료 전 안전 사본 파일을 쓰지 못하였습니다.",
       "write fault"},
      {Fault::kLaterWrite, "치료 전 안전 사본 파일을 쓰지 못하였습니다.",
       "No space left on device"},
      {Fault::kSync, "치료 전 안전 사본 파일을 쓰지 못하였습니다.",
       "sync fault"},
      {Fault::kRename, "치료 전 안전 사본 파일을 쓰지 못하였습니다.",
       "rename fault"},
      {Fault::kSyncFolder, "치료 전 안전 사본 파일을 쓰지 못하였습니다.",
       "folder sync fault"},
      {Fault::kOpenInput, "cont.dbf 파일을 읽을 수 없어", "open fault"},
      {Fault::kFirstRead, "main.dbf 파일을 읽을 수 없어", "read fault"},
      {Fault::kLaterRead, "main.dbf 파일을 읽을 수 없어", "read fault"},
      {Fault::kInputShrinks, "main.dbf 파일을 읽을 수 없어",
       "changed while it was copied"},
      {Fault::kArchiveOpen, "치료 전 안전 사본 파일을 다시 읽지 못하여",
       "open fault"},
      {Fault::kArchiveRead, "치료 전 안전 사본 파일을 다시 읽지 못하여",
       "read fault"},
  };
  const auto before = Snapshot(dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.fault));
    fs::remove_all(Backup());
    fs::create_directory(Backup());
    WriteFile(In(Backup(), "old.zip"), "an earlier backup");
    FaultyFileSystem faulty(c.fault);
    auto r = WriteSafetyCopy(faulty, Request());
    ASSERT_FALSE(r.ok());
    const std::string& msg = r.status().message();
    EXPECT_EQ(msg.rfind(c.sentence, 0), 0u) << msg;
    EXPECT_NE(msg.find(std::string("\r(")), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.detail), std::string::npos) << msg;
    EXPECT_EQ(Names(Backup()), std::set<std::string>{"old.zip"});
    EXPECT_EQ(ReadFile(In(Backup(), "old.zip")), "an earlier backup");
    EXPECT_TRUE(Snapshot(dir_.path()) == before);
  }
  // The same wrapper without a fault copies, reading in bounded chunks.
  FaultyFileSystem sound(Fault::kNone);
  auto r = WriteSafetyCopy(sound, Request());
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ(ReadArchive(*r).size(), 6u);
  EXPECT_LE(sound.largest_read, size_t(1) << 20);
  EXPECT_GT(sound.largest_read, 0u);
}

// A broken encoder: one byte of the ledger's deflate stream changed, far into
// its stream (past its first blocks), at the levels that deflate. The copy
// reads back otherwise than the file, so it is reported and removed.
TEST_F(SafetyCopyTest, ABrokenEncoderIsCaughtAndLeavesNoArchive) {
  const auto before = Snapshot(dir_.path());
  for (int level : {1, 6}) {
    SCOPED_TRACE(level);
    fs::remove_all(Backup());
    SafetyCopyRequest request = Request(level);
    bool damaged = false;
    request.deflate_fault_for_test = [&damaged](const std::string& name,
                                                uint64_t offset, uint8_t* bytes,
                                                size_t n) {
      constexpr uint64_t kAt = 150'000;
      if (name != "main.dbf" || offset > kAt || offset + n <= kAt) return;
      bytes[kAt - offset] ^= 0x04;
      damaged = true;
    };
    auto r = WriteSafetyCopy(FileSystem::Default(), request);
    ASSERT_TRUE(damaged);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().message().rfind(
                  "치료 전 안전 사본 파일을 다시 풀어 보았으나 main.dbf "
                  "파일이 원본과 같은지 확인되지 않아, 그 안전 사본은 "
                  "지웠습니다.\r(",
                  0),
              0u)
        << r.status().message();
    EXPECT_TRUE(Names(Backup()).empty());
    EXPECT_TRUE(Snapshot(dir_.path()) == before);
  }
}

#ifndef _WIN32
// A folder's read-only attribute does not refuse new files on Windows, so
// this is a POSIX matter.

TEST_F(SafetyCopyTest, AReadOnlyBackupFolderFailsTheCopyCleanly) {
  fs::create_directory(Backup());
  WriteFile(In(Backup(), "old.zip"), "an earlier backup");
  const auto before = Snapshot(dir_.path());
  ASSERT_EQ(chmod(Backup().c_str(), 0555), 0);
  Result<std::string> r = std::string();
  {
    testing::WithoutPermissionBypass as_a_user;
    // Where the bits do not stop this process, the folder refuses through a
    // file system that refuses as the platform would.
    const std::string probe = In(Backup(), "probe");
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      close(fd);
      unlink(probe.c_str());
    }
    testing::ReadOnlyFolder refusing(Backup());
    r = WriteSafetyCopy(fd >= 0 ? refusing : FileSystem::Default(), Request());
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message().rfind(
                "치료 전 안전 사본 파일을 쓰지 못하였습니다.", 0),
            0u)
      << r.status().message();
  EXPECT_NE(r.status().message().find("Permission denied"), std::string::npos);
  EXPECT_EQ(Names(Backup()), std::set<std::string>{"old.zip"});
  EXPECT_TRUE(Snapshot(dir_.path()) == before);
}

#endif

// ---------------------------------------------------------------------------
// The platform calls behind the copy.

TEST(SafetyCopyPlatform, NewNamesNeverReuseAnEntry) {
  TempDir dir;
  FileSystem& fs = FileSystem::Default();
  WriteFile(dir.File("Taken.TMP"), "keep");
#ifdef _WIN32
  WriteFile(dir.File("link.tmp"), "");  // links need privileges there
#else
  fs::create_symlink(dir.File("target"), dir.File("link.tmp"));
#endif
  for (const char* name : {"taken.tmp", "link.tmp"}) {
    auto f = fs.CreateNew(dir.File(name));
    EXPECT_EQ(f.status().code(), Status::Code::kInvalidArgument) << name;
  }
  EXPECT_FALSE(fs::exists(dir.File("target")));
  EXPECT_EQ(ReadFile(dir.File("Taken.TMP")), "keep");

  auto f = fs.CreateNew(dir.File("new.tmp"));
  ASSERT_TRUE(f.ok()) << f.status().ToString();
  ASSERT_TRUE((*f)->WriteAt(0, "abc", 3).ok());
  f->reset();
  // The new name goes nowhere another entry has, in any letter case.
  EXPECT_EQ(
      fs.RenameNoReplace(dir.File("new.tmp"), dir.File("taken.tmp")).code(),
      Status::Code::kInvalidArgument);
  EXPECT_EQ(
      fs.RenameNoReplace(dir.File("new.tmp"), dir.File("link.tmp")).code(),
      Status::Code::kInvalidArgument);
  EXPECT_EQ(ReadFile(dir.File("Taken.TMP")), "keep");
  ASSERT_TRUE(
      fs.RenameNoReplace(dir.File("new.tmp"), dir.File("done.zip")).ok());
  EXPECT_EQ(ReadFile(dir.File("done.zip")), "abc");
  EXPECT_FALSE(fs::exists(dir.File("new.tmp")));
  EXPECT_TRUE(fs.SyncDirectory(dir.path()).ok());
  EXPECT_FALSE(fs.SyncDirectory(dir.File("done.zip")).ok());
}

TEST(SafetyCopyPlatform, CreateDirectoryKeepsWhatIsThere) {
  TempDir dir;
  FileSystem& fs = FileSystem::Default();
  fs::create_directory(dir.File("Backup"));
  WriteFile(dir.File("Backup/old.zip"), "old");
  EXPECT_TRUE(fs.CreateDirectory(dir.File("backup")).ok());
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"Backup"});
  EXPECT_EQ(ReadFile(dir.File("Backup/old.zip")), "old");

  WriteFile(dir.File("file"), "x");
  EXPECT_EQ(fs.CreateDirectory(dir.File("FILE")).code(),
            Status::Code::kInvalidArgument);
  EXPECT_TRUE(fs.CreateDirectory(dir.File("fresh")).ok());
  EXPECT_TRUE(fs::is_directory(dir.File("fresh")));
}

}  // namespace
}  // namespace pamiro::repair
