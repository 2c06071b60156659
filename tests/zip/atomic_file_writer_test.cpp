// The replacement of a file in the data directory: the old file stays exactly
// as it was until Commit(), and nothing is left behind after a failure, a full
// disk (a file-size limit here) or a killed process.
#include "zip/unzdll/atomic_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/held_by_child.h"
#include "support/zip_test_files.h"

namespace pamiro::zip {
namespace {

using pamiro::testing::HeldByChild;
using pamiro::testing::ListNames;
using pamiro::testing::ReadAll;
using pamiro::testing::ScratchDir;
using pamiro::testing::WriteAll;

class AtomicFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteAll(dir_.path() + "/main.dbf", kOld); }
  std::string Path(const std::string& name) const {
    return dir_.path() + "/" + name;
  }

#ifndef _WIN32
  // Runs `body` in a child process and returns its wait status.
  static int InChild(const std::function<void()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
      body();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
#endif

  const std::string kOld = "old ledger bytes";
  ScratchDir dir_;
};

TEST_F(AtomicFileWriterTest, CommitReplacesTheFileAndKeepsItsPermissions) {
#ifndef _WIN32
  chmod(Path("main.dbf").c_str(), 0640);
#endif
  {
    auto w = AtomicFileWriter::Create(dir_.path(), "main.dbf");
    ASSERT_TRUE(w.ok()) << w.status().message();
    ASSERT_TRUE((*w)->Write("new ", 4).ok());
    EXPECT_EQ(ReadAll(Path("main.dbf")), kOld);  // untouched until the commit
    ASSERT_TRUE((*w)->Write("data", 4).ok());
    ASSERT_TRUE((*w)->Commit().ok());
  }
  EXPECT_EQ(ReadAll(Path("main.dbf")), "new data");
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(stat(Path("main.dbf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
  EXPECT_EQ(ListNames(dir_.path()), std::set<std::string>{"main.dbf"});
}

TEST_F(AtomicFileWriterTest, DroppedWriterLeavesTheOldFileAndNoTemporary) {
  {
    auto w = AtomicFileWriter::Create(dir_.path(), "main.dbf");
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE((*w)->Write("half", 4).ok());
  }
  EXPECT_EQ(ReadAll(Path("main.dbf")), kOld);
  EXPECT_EQ(ListNames(dir_.path()), std::set<std::string>{"main.dbf"});
}

// Symbolic links, file-size limits and signals are POSIX matters; the
// Windows replacement is checked against held files below and in the
// platform tests.
#ifndef _WIN32
TEST_F(AtomicFileWriterTest, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  WriteAll(Path("target"), "outside");
  ASSERT_EQ(symlink("target", Path("cont.dbf").c_str()), 0);
  auto w = AtomicFileWriter::Create(dir_.path(), "cont.dbf");
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE((*w)->Write("restored", 8).ok());
  ASSERT_TRUE((*w)->Commit().ok());
  EXPECT_EQ(ReadAll(Path("target")), "outside");
  struct stat st;
  ASSERT_EQ(lstat(Path("cont.dbf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadAll(Path("cont.dbf")), "restored");
}

TEST_F(AtomicFileWriterTest, FullDiskFailsTheWriteAndKeepsTheOldFile) {
  // RLIMIT_FSIZE makes write() fail with EFBIG, as a full disk fails with
  // ENOSPC.
  int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto w = AtomicFileWriter::Create(dir_.path(), "main.dbf");
    if (!w.ok()) _exit(2);
    std::string chunk(16 * 1024, 'n');
    for (int i = 0; i < 8; ++i) {
      if (!(*w)->Write(chunk.data(), chunk.size()).ok()) _exit(0);  // expected
    }
    _exit(3);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(Path("main.dbf")), kOld);
  EXPECT_EQ(ListNames(dir_.path()), std::set<std::string>{"main.dbf"});
}

TEST_F(AtomicFileWriterTest, KilledWriterLeavesTheOldFileAndNoTemporary) {
  int status = InChild([&] {
    auto w = AtomicFileWriter::Create(dir_.path(), "main.dbf");
    if (!w.ok()) _exit(2);
    std::string chunk(256 * 1024, 'n');
    (void)(*w)->Write(chunk.data(), chunk.size());  // killed right after
    kill(getpid(), SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadAll(Path("main.dbf")), kOld);
  EXPECT_EQ(ListNames(dir_.path()), std::set<std::string>{"main.dbf"});
}

#endif

TEST_F(AtomicFileWriterTest, AFileAnotherProgramHoldsIsNotReplaced) {
  for (int flags : {O_RDONLY, O_RDWR}) {
    SCOPED_TRACE(flags);
    {
      HeldByChild held(Path("main.dbf"), flags);
      auto w = AtomicFileWriter::Create(dir_.path(), "main.dbf");
      ASSERT_TRUE(w.ok()) << w.status().message();
      ASSERT_TRUE((*w)->Write("new data", 8).ok());
      Status s = (*w)->Commit();
      EXPECT_TRUE(s.IsInUse()) << s.ToString();
    }
    EXPECT_EQ(ReadAll(Path("main.dbf")), kOld);
    EXPECT_EQ(ListNames(dir_.path()), std::set<std::string>{"main.dbf"});
  }
  // Let go of, the file is replaced as usual.
  auto w = AtomicFileWriter::Create(dir_.path(), "main.dbf");
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE((*w)->Write("new data", 8).ok());
  ASSERT_TRUE((*w)->Commit().ok());
  EXPECT_EQ(ReadAll(Path("main.dbf")), "new data");
}

// A writer killed between naming its file and the rename leaves a hidden
// partial copy. The next replacement of that file deletes such leftovers once
// it has committed, and leaves those of other files, and other files that
// only look alike, alone.
TEST_F(AtomicFileWriterTest, CommitDeletesTheLeftoversOfKilledWriters) {
  const std::vector<std::string> leftovers = {".main.dbf.restore-4242-0",
                                              ".main.dbf.restore-17-3"};
  const std::vector<std::string> others = {
      ".cont.dbf.restore-4242-0", ".main.dbf.restore", "main.dbf.restore-1-0",
      ".main.dbf.before-1-0"};
  for (const std::string& name : leftovers) WriteAll(Path(name), "partial");
  for (const std::string& name : others) WriteAll(Path(name), "not ours");
  {
    auto w = AtomicFileWriter::Create(dir_.path(), "main.dbf");
    ASSERT_TRUE(w.ok()) << w.status().message();
    ASSERT_TRUE((*w)->Write("new", 3).ok());
    // Before the commit the old file and every leftover are still there.
    for (const std::string& name : leftovers)
      EXPECT_EQ(ReadAll(Path(name)), "partial") << name;
    ASSERT_TRUE((*w)->Commit().ok());
  }
  EXPECT_EQ(ReadAll(Path("main.dbf")), "new");
  std::set<std::string> expected(others.begin(), others.end());
  expected.insert("main.dbf");
  EXPECT_EQ(ListNames(dir_.path()), expected);
}

TEST_F(AtomicFileWriterTest, CreatesAFileThatDidNotExist) {
  auto w = AtomicFileWriter::Create(dir_.path(), "tolva.ini");
  ASSERT_TRUE(w.ok());
  ASSERT_TRUE((*w)->Commit().ok());
  EXPECT_EQ(ReadAll(Path("tolva.ini")), "");
  EXPECT_EQ(ListNames(dir_.path()),
            (std::set<std::string>{"main.dbf", "tolva.ini"}));
}

TEST_F(AtomicFileWriterTest, RefusesADirectoryThatDoesNotExist) {
  EXPECT_FALSE(AtomicFileWriter::Create(Path("missing"), "main.dbf").ok());
}

}  // namespace
}  // namespace pamiro::zip
