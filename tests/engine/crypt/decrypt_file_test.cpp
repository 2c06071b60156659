// Tests of DecryptTableFile on real files: the other engine's encrypted tables
// decrypt byte for byte, mixed plain and encrypted records, names in another
// letter case, kept permissions, stale temporary files, and every refusal and
// failure leaving the original file as it was with no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/crypt/crypt_test_util.h"
#include "platform/forwarding_file_system.h"
#include "support/dbf_image.h"
#include "support/held_by_child.h"
#include "support/wrapping_file_system.h"

namespace pamiro::crypt {
namespace {

using pamiro::testing::HeldByChild;
using pamiro::testing::ReadFile;
using pamiro::testing::TempDir;
using pamiro::testing::WriteFile;
using platform::FileSystem;
using testing::CryptFacts;
using testing::FixturePath;
using testing::FromHex;

std::vector<std::string> DirNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::filesystem::perms PermsOf(const std::string& path) {
  return std::filesystem::status(path).permissions();
}

TEST(DecryptTableFile, FixturesDecryptByteForByte) {
  const std::string plain = ReadFile(FixturePath("crypt/ledger-plain.dbf"));
  ASSERT_EQ(plain.size(), 59991u);
  for (const auto& f : CryptFacts()["files"].items) {
    SCOPED_TRACE(f["file"].text);
    TempDir dir;
    const std::string path = dir.File("ledger.dbf");
    WriteFile(path, ReadFile(FixturePath(f["file"].text)));
    ASSERT_NE(ReadFile(path), plain);
    const Key key = DeriveKey(FromHex(f["password_hex"].text));
    ASSERT_TRUE(DecryptTableFile(FileSystem::Default(), path, key).ok());
    EXPECT_TRUE(ReadFile(path) == plain);
    EXPECT_EQ(DirNames(dir.path()), std::vector<std::string>{"ledger.dbf"});
  }
}

// A small table with character and numeric fields, records given as
// (flag, text) pairs.
std::string SmallPlainTable(
    const std::vector<std::pair<char, std::string>>& records) {
  std::vector<std::string> rows;
  for (const auto& [flag, text] : records)
    rows.push_back(std::string(1, flag) + text);
  return pamiro::testing::DbfImage({{"NAME", 'C', 12}, {"AMOUNT", 'N', 7}},
                                   rows);
}

TEST(DecryptTableFile, TableShapes) {
  const Key key = DeriveKey("gagyebu7");
  const std::vector<std::pair<char, std::string>> records = {
      {' ', "rent          -50000"},    {'*', "deleted          12"},
      {' ', "\xb0\xa1\xb0\xe8      1"}, {' ', "salary       350000"},
      {'*', "gone             -1"},
  };
  struct Case {
    std::string name;
    std::function<std::string(std::string)> plain;  // shapes the plain table
    std::function<bool(uint32_t)> keep_plain;       // records not encrypted
  };
  auto same = [](std::string t) { return t; };
  auto none = [](uint32_t) { return false; };
  const std::vector<Case> cases = {
      {"all encrypted", same, none},
      {"plain records mixed in", same, [](uint32_t r) { return r % 2 == 1; }},
      {"no end marker",
       [](std::string t) {
         t.pop_back();
         return t;
       },
       none},
      {"bytes after the end marker",
       [](std::string t) { return t + "trailing\x1A"; }, none},
      {"no records", [](std::string) { return SmallPlainTable({}); }, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = c.plain(SmallPlainTable(records));
    const std::string encrypted =
        testing::EncryptTableImage(plain, key, c.keep_plain);
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFile(path, encrypted);
    ASSERT_TRUE(DecryptTableFile(FileSystem::Default(), path, key).ok());
    EXPECT_EQ(testing::ToHex(ReadFile(path)), testing::ToHex(plain));
    EXPECT_EQ(DirNames(dir.path()), std::vector<std::string>{"t.dbf"});
  }
}

TEST(DecryptTableFile, NameInAnotherLetterCase) {
  const Key key = DeriveKey("abc");
  const std::string plain = SmallPlainTable({{' ', "one"}, {'*', "two"}});
  TempDir dir;
  WriteFile(dir.File("LEDGER.DBF"), testing::EncryptTableImage(plain, key));
  ASSERT_TRUE(
      DecryptTableFile(FileSystem::Default(), dir.File("ledger.dbf"), key)
          .ok());
  EXPECT_EQ(ReadFile(dir.File("LEDGER.DBF")), plain);
  EXPECT_EQ(DirNames(dir.path()), std::vector<std::string>{"LEDGER.DBF"});
}

#ifndef _WIN32  // permission bits are a POSIX matter
TEST(DecryptTableFile, KeepsPermissionBits) {
  using std::filesystem::perms;
  const Key key = DeriveKey("abc");
  const std::string plain = SmallPlainTable({{' ', "one"}});
  for (perms p : {perms::owner_read | perms::owner_write,
                  perms::owner_read | perms::owner_write | perms::group_read,
                  perms::owner_read | perms::owner_write | perms::group_read |
                      perms::group_write | perms::others_read}) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFile(path, testing::EncryptTableImage(plain, key));
    std::filesystem::permissions(path, p);
    ASSERT_TRUE(DecryptTableFile(FileSystem::Default(), path, key).ok());
    EXPECT_EQ(ReadFile(path), plain);
    EXPECT_EQ(PermsOf(path), p);
  }
}
#endif

TEST(DecryptTableFile, StaleTemporaryFileIsRemoved) {
  const Key key = DeriveKey("abc");
  const std::string plain = SmallPlainTable({{' ', "one"}, {' ', "two"}});
  for (const std::string stale : {".t.dbf.decrypt-tmp", ".T.DBF.decrypt-tmp"}) {
    SCOPED_TRACE(stale);
    TempDir dir;
    WriteFile(dir.File("t.dbf"), testing::EncryptTableImage(plain, key));
    WriteFile(dir.File(stale), std::string(100000, 'x'));
    ASSERT_TRUE(
        DecryptTableFile(FileSystem::Default(), dir.File("t.dbf"), key).ok());
    EXPECT_EQ(ReadFile(dir.File("t.dbf")), plain);
    EXPECT_EQ(DirNames(dir.path()), std::vector<std::string>{"t.dbf"});
  }
}

#ifndef _WIN32
// The temporary file is made new, never opened through an entry of its name: a
// symbolic link planted there - dangling, or to another file - never lets the
// decrypted table be written anywhere else.
TEST(DecryptTableFile, SymbolicLinkNamedLikeTheTemporaryFileIsNotFollowed) {
  const Key key = DeriveKey("abc");
  const std::string plain = SmallPlainTable({{' ', "one"}, {' ', "two"}});
  const std::string encrypted = testing::EncryptTableImage(plain, key);
  {
    TempDir dir;
    const std::string table = dir.File("t.dbf");
    WriteFile(table, encrypted);
    const std::string temp = DecryptTempPath(table);
    ASSERT_EQ(symlink("planted", temp.c_str()), 0);
    Status s = DecryptTableFile(FileSystem::Default(), table, key);
    EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << s.ToString();
    EXPECT_TRUE(ReadFile(table) == encrypted);
    EXPECT_FALSE(std::filesystem::exists(dir.File("planted")));
    EXPECT_TRUE(std::filesystem::is_symlink(temp));
  }
  {
    // A link to an existing file is a stale entry like any other: the link
    // goes, the file it named stays as it was.
    TempDir dir;
    const std::string table = dir.File("t.dbf");
    WriteFile(table, encrypted);
    WriteFile(dir.File("victim"), "keep me");
    ASSERT_EQ(symlink("victim", DecryptTempPath(table).c_str()), 0);
    ASSERT_TRUE(DecryptTableFile(FileSystem::Default(), table, key).ok());
    EXPECT_EQ(ReadFile(table), plain);
    EXPECT_EQ(ReadFile(dir.File("victim")), "keep me");
    EXPECT_EQ(DirNames(dir.path()),
              (std::vector<std::string>{"t.dbf", "victim"}));
  }
}
#endif

// The header of `table` with one field changed.
std::string WithHeader(std::string table, size_t at,
                       std::vector<uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) table[at + i] = char(bytes[i]);
  return table;
}

TEST(DecryptTableFile, RefusalsLeaveTheFileUntouched) {
  const Key key = DeriveKey("abc");
  const std::string plain =
      SmallPlainTable({{' ', "one"}, {'*', "two"}, {' ', "three"}});
  const std::string good = testing::EncryptTableImage(plain, key);
  // Header 98 bytes (2 fields), records of 20 bytes, 3 records, 159 bytes in
  // all.
  ASSERT_EQ(good.size(), 98u + 3 * 20 + 1);
  struct Case {
    std::string name;
    std::string bytes;
    Status::Code code;
    bool read_only = false;
  };
  const std::vector<Case> cases = {
      {"shorter than a header", good.substr(0, 20), Status::Code::kCorruption},
      {"header length below 33", WithHeader(good, 8, {32, 0}),
       Status::Code::kCorruption},
      {"header length beyond the file", WithHeader(good, 8, {0xA0, 0}),
       Status::Code::kCorruption},
      {"record length 0", WithHeader(good, 10, {0, 0}),
       Status::Code::kCorruption},
      {"one record too many", WithHeader(good, 4, {4, 0, 0, 0}),
       Status::Code::kCorruption},
      {"count near 2^32", WithHeader(good, 4, {0xFF, 0xFF, 0xFF, 0xFF}),
       Status::Code::kCorruption},
      {"records too long", WithHeader(good, 10, {0xFF, 0xFF}),
       Status::Code::kCorruption},
      {"cut inside the last record", good.substr(0, good.size() - 5),
       Status::Code::kCorruption},
      {"plain table", plain, Status::Code::kInvalidArgument},
      {"read-only table", good, Status::Code::kInvalidArgument, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFile(path, c.bytes);
    if (c.read_only)
      std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    const auto perms_before = PermsOf(path);
    Status s = DecryptTableFile(FileSystem::Default(), path, key);
    EXPECT_EQ(s.code(), c.code) << s.ToString();
    EXPECT_TRUE(ReadFile(path) == c.bytes);
    EXPECT_EQ(PermsOf(path), perms_before);
    EXPECT_EQ(DirNames(dir.path()), std::vector<std::string>{"t.dbf"});
  }
}

TEST(DecryptTableFile, MissingTable) {
  TempDir dir;
  Status s = DecryptTableFile(FileSystem::Default(), dir.File("none.dbf"),
                              DeriveKey("abc"));
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_TRUE(DirNames(dir.path()).empty());
}

TEST(DecryptTableFile, TemporaryFileHeldElsewhereIsNotTouched) {
  // A temporary file that is held open belongs to a decryption still running.
  const Key key = DeriveKey("abc");
  const std::string encrypted =
      testing::EncryptTableImage(SmallPlainTable({{' ', "a"}}), key);
  TempDir dir;
  WriteFile(dir.File("t.dbf"), encrypted);
  WriteFile(dir.File(".t.dbf.decrypt-tmp"), "in progress");
  auto held = FileSystem::Default().Open(dir.File(".t.dbf.decrypt-tmp"),
                                         platform::Access::kRead,
                                         platform::Share::kDenyNone);
  ASSERT_TRUE(held.ok());
  Status s = DecryptTableFile(FileSystem::Default(), dir.File("t.dbf"), key);
  EXPECT_TRUE(s.IsInUse()) << s.ToString();
  EXPECT_EQ(ReadFile(dir.File("t.dbf")), encrypted);
  EXPECT_EQ(ReadFile(dir.File(".t.dbf.decrypt-tmp")), "in progress");
}

TEST(DecryptTableFile, ATableAnotherProgramHoldsIsNotReplaced) {
  const Key key = DeriveKey("abc");
  const std::string plain = SmallPlainTable({{' ', "a"}, {'*', "b"}});
  const std::string encrypted = testing::EncryptTableImage(plain, key);
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  WriteFile(path, encrypted);
  for (int flags : {O_RDONLY, O_RDWR}) {
    SCOPED_TRACE(flags);
    HeldByChild held(path, flags);
    Status s = DecryptTableFile(FileSystem::Default(), dir.File("T.DBF"), key);
    EXPECT_TRUE(s.IsInUse()) << s.ToString();
    EXPECT_TRUE(ReadFile(path) == encrypted);
    EXPECT_EQ(DirNames(dir.path()), std::vector<std::string>{"t.dbf"});
  }
  // An open of our own counts like any other unless it is named as the
  // caller's; then only the others count.
  auto own = FileSystem::Default().Open(path, platform::Access::kReadWrite,
                                        platform::Share::kDenyNone);
  ASSERT_TRUE(own.ok());
  EXPECT_TRUE(DecryptTableFile(FileSystem::Default(), path, key).IsInUse());
  {
    HeldByChild held(path, O_RDONLY);
    EXPECT_TRUE(DecryptTableFile(FileSystem::Default(), path, key, own->get())
                    .IsInUse());
  }
  EXPECT_TRUE(ReadFile(path) == encrypted);
#ifdef _WIN32
  // Windows renames over no file that is open, so the caller lets go first.
  own->reset();
#endif
  Status decrypted =
      DecryptTableFile(FileSystem::Default(), path, key, own->get());
  ASSERT_TRUE(decrypted.ok()) << decrypted.ToString();
  EXPECT_TRUE(ReadFile(path) == plain);
  EXPECT_EQ(DirNames(dir.path()), std::vector<std::string>{"t.dbf"});
}

// A file system that fails one chosen operation, to show that a failure at
// any step leaves the original whole and removes the partial copy.
enum class Fault {
  kNone,
  kCreate,
  kFirstWrite,
  kLaterWrite,
  kRead,
  kSync,
  kRename,
  kHeldDuringCopy  // another program opens the table while it is copied
};

class FaultyFile final : public platform::File {
 public:
  FaultyFile(std::unique_ptr<platform::File> inner, Fault fault, bool is_temp)
      : inner_(std::move(inner)), fault_(fault), is_temp_(is_temp) {}
  Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    if (!is_temp_ && fault_ == Fault::kRead && offset > 0)
      return Status::IOError("read fault");
    return inner_->ReadAt(offset, buf, n, got);
  }
  Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
    ++writes_;
    if (is_temp_ && fault_ == Fault::kFirstWrite && writes_ == 1)
      return Status::IOError("fault");
    if (is_temp_ && fault_ == Fault::kLaterWrite && writes_ == 3)
      return Status::IOError("fault");
    return inner_->WriteAt(offset, buf, n);
  }
  Status Truncate(uint64_t size) override { return inner_->Truncate(size); }
  Result<uint64_t> Size() override { return inner_->Size(); }
  Status Sync() override {
    if (is_temp_ && fault_ == Fault::kSync)
      return Status::IOError("sync fault");
    return inner_->Sync();
  }
  const std::string& path() const override { return inner_->path(); }

 private:
  std::unique_ptr<platform::File> inner_;
  Fault fault_;
  bool is_temp_;
  int writes_ = 0;
};

class FaultyFileSystem final : public pamiro::testing::WrappingFileSystem {
 public:
  explicit FaultyFileSystem(Fault fault) : fault_(fault) {}
  // The temporary file is only ever made new.
  Result<std::unique_ptr<platform::File>> CreateNew(
      const std::string& p) override {
    if (fault_ == Fault::kCreate) return Status::IOError("create fault");
    return Wrapped(base().CreateNew(p), /*made_new=*/true);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    if (fault_ == Fault::kRename) return Status::IOError("rename fault");
    return base().Rename(from, to);
  }
  bool IsHeld(const std::string& p) override {
    if (fault_ == Fault::kHeldDuringCopy && ++held_asks_ > 1) return true;
    return base().IsHeld(p);
  }

 private:
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file,
                                       bool made_new) override {
    return std::make_unique<FaultyFile>(std::move(file), fault_, made_new);
  }

  Fault fault_;
  int held_asks_ = 0;
};

TEST(DecryptTableFile, FailureAtAnyStepLeavesTheOriginal) {
  const Key key = DeriveKey("gagyebu7");
  // Enough records for several blocks of the copy.
  std::vector<std::pair<char, std::string>> records;
  for (int i = 0; i < 2000; ++i)
    records.push_back({i % 7 ? ' ' : '*', "row" + std::to_string(i)});
  std::string plain = SmallPlainTable(records);
  plain += std::string(9 << 20, 'z');  // trailing bytes copied in blocks too
  const std::string encrypted = testing::EncryptTableImage(plain, key);
  for (Fault fault :
       {Fault::kCreate, Fault::kFirstWrite, Fault::kLaterWrite, Fault::kRead,
        Fault::kSync, Fault::kRename, Fault::kHeldDuringCopy, Fault::kNone}) {
    SCOPED_TRACE(int(fault));
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    WriteFile(path, encrypted);
    FaultyFileSystem fs(fault);
    Status s = DecryptTableFile(fs, path, key);
    EXPECT_EQ(s.ok(), fault == Fault::kNone) << s.ToString();
    EXPECT_EQ(s.IsInUse(), fault == Fault::kHeldDuringCopy) << s.ToString();
    EXPECT_TRUE(ReadFile(path) == (fault == Fault::kNone ? plain : encrypted));
    EXPECT_EQ(DirNames(dir.path()), std::vector<std::string>{"t.dbf"});
  }
}

}  // namespace
}  // namespace pamiro::crypt
