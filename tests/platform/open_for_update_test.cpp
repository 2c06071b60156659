// Opening for update with the fall-back to reading: which opens are tried, in
// which order, and what the caller learns, over a file system that refuses
// chosen kinds of access.
#include "platform/open_for_update.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/forwarding_file_system.h"
#include "support/temp_dir.h"

namespace pamiro::platform {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Records every open and answers a chosen failure for the accesses asked.
class RefusingFileSystem final : public ForwardingFileSystem {
 public:
  // An unset refusal lets that kind of access through. The two are independent, so a test can fail
  // the update open, the reading open or both.
  std::optional<Status> refuse_write, refuse_read;
  std::vector<Access> opens;

  Result<std::unique_ptr<File>> Open(const std::string& path, Access access,
                                     Share share) override {
    // Recorded before any refusal, so `opens` also holds the tries that failed, in the order they
    // were made.
    opens.push_back(access);
    EXPECT_EQ(share, Share::kDenyNone);
    if (access == Access::kReadWrite && refuse_write) return *refuse_write;
    if (access == Access::kRead && refuse_read) return *refuse_read;
    return ForwardingFileSystem::Open(path, access, share);
  }
};

TEST(OpenForUpdateOrRead, OpensForWritingWhenAllowedAndForReadingWhenAsked) {
  TempDir dir;
  WriteFile(dir.File("t.dbf"), "table");
  for (bool asked_read_only : {false, true}) {
    SCOPED_TRACE(asked_read_only);
    RefusingFileSystem fs;
    // The flag goes both ways: it carries the caller's wish in and the kind of access used out.
    bool read_only = asked_read_only;
    auto file = OpenForUpdateOrRead(fs, dir.File("t.dbf"), &read_only);
    // Must stop the test on failure, since `*file` is dereferenced below.
    ASSERT_TRUE(file.ok()) << file.status().ToString();
    EXPECT_EQ(read_only, asked_read_only);
    EXPECT_EQ(fs.opens,
              std::vector<Access>{asked_read_only ? Access::kRead
                                                  : Access::kReadWrite});
    // Only a file opened for update takes writes.
    EXPECT_EQ((*file)->WriteAt(0, "T", 1).ok(), !asked_read_only);
  }
}

TEST(OpenForUpdateOrRead, FallsBackToReadingUnlessTheFileIsMissing) {
  TempDir dir;
  WriteFile(dir.File("t.dbf"), "table");
  struct Case {
    Status refusal;
    bool falls_back;
  } cases[] = {
      {Status::InvalidArgument("read-only file"), true},
      {Status::IOError("permission denied"), true},
      {Status::InUse("held"), true},
      {Status::NotFound("missing"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal.ToString());
    // Fresh for each case, so `opens` starts empty and the exact comparisons below hold.
    RefusingFileSystem fs;
    fs.refuse_write = c.refusal;
    // Starts false, so a true value afterwards can only come from the fall-back.
    bool read_only = false;
    auto file = OpenForUpdateOrRead(fs, dir.File("t.dbf"), &read_only);
    EXPECT_EQ(file.ok(), c.falls_back);
    EXPECT_EQ(read_only, c.falls_back);
    if (c.falls_back) {
      // The extra parentheses keep the macro from splitting its arguments at the comma inside the
      // braces.
      EXPECT_EQ(fs.opens,
                (std::vector<Access>{Access::kReadWrite, Access::kRead}));
    } else {
      // The file does exist and reading is not refused, so a second open would have succeeded; the
      // error and the single recorded open show that none was tried.
      EXPECT_TRUE(file.status().IsNotFound());
      EXPECT_EQ(fs.opens, std::vector<Access>{Access::kReadWrite});
    }
  }
}

TEST(OpenForUpdateOrRead, ReportsTheReadingFailureWhenBothOpensFail) {
  TempDir dir;
  WriteFile(dir.File("t.dbf"), "table");
  RefusingFileSystem fs;
  // The two refusals differ in kind, so the status returned tells which open it came from: InUse
  // can only be the second.
  fs.refuse_write = Status::InvalidArgument("read-only file");
  fs.refuse_read = Status::InUse("held exclusively");
  bool read_only = false;
  auto file = OpenForUpdateOrRead(fs, dir.File("t.dbf"), &read_only);
  ASSERT_FALSE(file.ok());
  EXPECT_TRUE(file.status().IsInUse()) << file.status().ToString();
  // The flag reports that reading was tried, even though no file came of it.
  EXPECT_TRUE(read_only);
}

TEST(OpenForUpdateOrRead, AMissingFileIsNotFoundOnTheRealFileSystem) {
  TempDir dir;
  bool read_only = false;
  // Nothing was written to the directory, so here NotFound comes from a real open and not from a
  // prepared refusal.
  auto file = OpenForUpdateOrRead(FileSystem::Default(), dir.File("none.dbf"),
                                  &read_only);
  ASSERT_FALSE(file.ok());
  EXPECT_TRUE(file.status().IsNotFound()) << file.status().ToString();
  EXPECT_FALSE(read_only);
}

}  // namespace
}  // namespace pamiro::platform
