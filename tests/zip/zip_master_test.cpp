// The zip component on its own: the listing, the loading of the unzip library
// (missing, lacking an entry point, found through DLLDirectory, loaded for one
// request), the extraction options, and interrupted extractions that must
// leave the old file as it was.
#include "zip/zip_master.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zip.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "support/dialog_queue_ui.h"
#include "support/held_by_child.h"
#include "support/zip_test_files.h"
#include "zip/zip_texts.h"

namespace pamiro::zip {
namespace {

using pamiro::testing::ArchivePath;
using pamiro::testing::DialogQueueUi;
using pamiro::testing::HeldByChild;
using pamiro::testing::ListNames;
using pamiro::testing::PayloadPath;
using pamiro::testing::ReadAll;
using pamiro::testing::ScratchDir;
using pamiro::testing::WriteAll;

// Each test starts with an old main.dbf in the scratch directory. Tests of refused or broken
// extractions expect these bytes back unchanged; the others expect the payload in their place.
class ZipMasterTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteAll(Path("main.dbf"), kOld); }
  std::string Path(const std::string& name) const {
    return dir_.path() + "/" + name;
  }

  // Extracts main.dbf from `archive` into the scratch directory.
  void ExtractMain(TZipMaster& zm, const std::string& archive) {
    // The request list has to be filled for each call, because Extract empties it. The base
    // directory ends in a slash here, while other tests pass it without one, so both forms are
    // covered.
    zm.SetZipFilename(archive);
    zm.FSpecArgs() = {"main.dbf"};
    zm.SetExtrBaseDir(dir_.path() + "/");
    zm.Extract();
  }

  const std::string kOld = "old ledger";
  ScratchDir dir_;
  DialogQueueUi ui_;
};

TEST_F(ZipMasterTest, ListingTurnsSlashesIntoBackslashes) {
  TZipMaster zm(ui_);
  zm.SetZipFilename(ArchivePath("subdir.zip"));
  ASSERT_EQ(zm.Count(), 2);
  // The archive stores old/main.dbf; only the listing shows the backslash.
  EXPECT_EQ(zm.EntryName(0), "old\\main.dbf");
  EXPECT_EQ(zm.EntryName(1), "old\\georae.dbf");
  EXPECT_EQ(zm.ZipFilename(), ArchivePath("subdir.zip"));
  EXPECT_TRUE(ui_.messages.empty());
  // The hourglass is shown while the directory is read, then taken back.
  ASSERT_EQ(ui_.cursors.size(), 2u);
  EXPECT_EQ(ui_.cursors.back(), Cursor::kDefault);
}

TEST_F(ZipMasterTest, FailedListingClearsTheNameAndTheEntries) {
  TZipMaster zm(ui_);
  zm.SetZipFilename(ArchivePath("subdir.zip"));
  // Listed after a good archive, so that entries or a name kept from the first one would show.
  zm.SetZipFilename(ArchivePath("notzip.zip"));
  EXPECT_EQ(zm.Count(), 0);
  EXPECT_EQ(zm.ZipFilename(), "");
  ASSERT_EQ(ui_.messages.size(), 1u);
  // rfind with position 0 finds the text only at the very start, so this checks a prefix and
  // leaves room for details after it. The other message checks below use the same form.
  EXPECT_EQ(ui_.messages[0].rfind("압축 파일을 읽을 수 없습니다.", 0), 0u);
  zm.SetZipFilename("");
  EXPECT_EQ(zm.Count(), 0);
}

TEST_F(ZipMasterTest, ExtractsIntoTheBaseDirectoryAndEmptiesTheRequest) {
  TZipMaster zm(ui_);
  ExtractMain(zm, ArchivePath("subdir.zip"));
  EXPECT_EQ(ReadAll(Path("main.dbf")), ReadAll(PayloadPath("main.dbf")));
  EXPECT_EQ(zm.SuccessCount(), 1);
  EXPECT_TRUE(zm.FSpecArgs().empty());
  // The entry is stored as old/main.dbf, so this also shows that no directory named old was
  // created.
  EXPECT_EQ(ListNames(dir_.path()), std::set<std::string>{"main.dbf"});
  // Loaded for this one request and released afterwards.
  EXPECT_FALSE(zm.IsUnzDllLoaded());
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(ZipMasterTest, RequestsThatExtractNothing) {
  struct Case {
    const char* what;
    // Runs on a fresh component before the base directory is set, so a case can change options,
    // leave out the archive name or leave the request empty.
    std::function<void(TZipMaster&)> setup;
    std::vector<std::string> messages;
  } cases[] = {
      {"no archive name",
       [](TZipMaster& zm) { zm.FSpecArgs() = {"main.dbf"}; },
       {NoArchiveNameText()}},
      {"empty request",
       [](TZipMaster& zm) { zm.SetZipFilename(ArchivePath("mixed.zip")); },
       {}},
      {"directory names asked for",
       [](TZipMaster& zm) {
         // Added to the default options, so this flag alone is what gets the request refused.
         zm.settings().extr_options |= kExtrDirNames;
         zm.SetZipFilename(ArchivePath("mixed.zip"));
         zm.FSpecArgs() = {"main.dbf"};
       },
       {UnsupportedOptionsText()}},
      {"test only",
       [](TZipMaster& zm) {
         // Overwriting stays as the defaults have it; testing must leave main.dbf alone all the
         // same.
         zm.settings().extr_options |= kExtrTest;
         zm.SetZipFilename(ArchivePath("mixed.zip"));
         zm.FSpecArgs() = {"main.dbf"};
       },
       {}},
      {"overwrite off",
       [](TZipMaster& zm) {
         // With no option set, an existing file is kept, and that is no failure, so no message is
         // expected.
         zm.settings().extr_options = 0;
         zm.SetZipFilename(ArchivePath("mixed.zip"));
         zm.FSpecArgs() = {"main.dbf"};
       },
       {}},
      {"a path instead of a bare name",
       [](TZipMaster& zm) {
         // This is exactly the name stored in the archive, yet the request fails, since only bare
         // names are accepted.
         zm.SetZipFilename(ArchivePath("subdir.zip"));
         zm.FSpecArgs() = {"old/main.dbf"};
       },
       {ExtractFailedHeading()}},
  };
  for (const Case& c : cases) {
    ui_.messages.clear();
    // A new component for each case keeps options from leaking into the next one. The directory is
    // shared, and the checks at the end of the loop confirm that it is still untouched.
    TZipMaster zm(ui_);
    c.setup(zm);
    zm.SetExtrBaseDir(dir_.path());
    zm.Extract();
    ASSERT_EQ(ui_.messages.size(), c.messages.size()) << c.what;
    for (size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(ui_.messages[i].rfind(c.messages[i], 0), 0u)
          << c.what << ": " << ui_.messages[i];
    }
    EXPECT_EQ(ReadAll(Path("main.dbf")), kOld) << c.what;
    EXPECT_EQ(ListNames(dir_.path()), std::set<std::string>{"main.dbf"})
        << c.what;
  }
}

TEST_F(ZipMasterTest,
       TestOnlyCountsVerifiedEntriesAndOverwriteOffCreatesMissingFiles) {
  TZipMaster tester(ui_);
  // Testing is combined with overwriting to show that the test flag wins and nothing is written.
  tester.settings().extr_options = kExtrOverWrite | kExtrTest;
  tester.SetZipFilename(ArchivePath("mixed.zip"));
  tester.FSpecArgs() = {"main.dbf", "cont.dbf"};
  tester.SetExtrBaseDir(dir_.path());
  tester.Extract();
  // Both entries count as successes though no file was made. Had cont.dbf been written here, the
  // keeper below would find both files present and would not count 1.
  EXPECT_EQ(tester.SuccessCount(), 2);

  TZipMaster keeper(ui_);
  keeper.settings().extr_options = 0;
  keeper.SetZipFilename(ArchivePath("mixed.zip"));
  keeper.FSpecArgs() = {"main.dbf", "cont.dbf"};
  keeper.SetExtrBaseDir(dir_.path());
  keeper.Extract();
  // Only cont.dbf counts: main.dbf already exists and is skipped.
  EXPECT_EQ(keeper.SuccessCount(), 1);
  EXPECT_EQ(ReadAll(Path("main.dbf")), kOld);
  EXPECT_EQ(ReadAll(Path("cont.dbf")), ReadAll(PayloadPath("cont.dbf")));
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(ZipMasterTest, AFileAnotherProgramHoldsIsLeftAndReportedByItsOwnName) {
  std::filesystem::remove(Path("main.dbf"));  // a rename may keep the case
  WriteAll(Path("MAIN.DBF"), kOld);
  TZipMaster zm(ui_);
  {
    HeldByChild held(Path("MAIN.DBF"), O_RDONLY);
    ExtractMain(zm, ArchivePath("mixed.zip"));
  }
  // The request said main.dbf; the report uses the spelling found on disk.
  EXPECT_EQ(zm.HeldFiles(), std::vector<std::string>{"MAIN.DBF"});
  EXPECT_EQ(zm.SuccessCount(), 0);
  EXPECT_EQ(ReadAll(Path("MAIN.DBF")), kOld);
  // Also shows that no temporary file is left beside the held one.
  EXPECT_EQ(ListNames(dir_.path()), std::set<std::string>{"MAIN.DBF"});
  EXPECT_TRUE(ui_.messages.empty());  // the caller tells the user
  // The next request starts afresh.
  ExtractMain(zm, ArchivePath("mixed.zip"));
  // The list of held files covers one request only. Without the reset, a caller would report a
  // file that has since been replaced.
  EXPECT_TRUE(zm.HeldFiles().empty());
  EXPECT_EQ(ReadAll(Path("MAIN.DBF")), ReadAll(PayloadPath("main.dbf")));
}

TEST_F(ZipMasterTest, VerboseShowsTheLibrarysNotices) {
  TZipMaster zm(ui_);
  zm.settings().verbose = true;
  zm.SetZipFilename(ArchivePath("domain.zip"));
  zm.FSpecArgs() = {"main.dbf"};
  zm.SetExtrBaseDir(dir_.path());
  zm.Extract();
  // main.dbf is not in domain.zip. Without the verbose setting that passes in silence, as the
  // restore tests expect for the same archive.
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0], NoticeText("main.dbf", UNZ_MSG_NOT_IN_ARCHIVE));
}

TEST_F(ZipMasterTest, ARequestDuringARequestIsIgnored) {
  // A 3 MB entry, so the library reports progress while it writes.
  std::string archive = Path("big.zip");
  std::string big(3 << 20, 'L');
  {
    int err = 0;
    ::zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    // The final 0 tells libzip not to free the buffer. It reads the data only in zip_close, so the
    // string has to live until then.
    zip_source_t* src = zip_source_buffer(z, big.data(), big.size(), 0);
    ASSERT_GE(zip_file_add(z, "main.dbf", src, 0), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  TZipMaster zm(ui_);
  int nested = 0;
  // The callback runs inside the outer Extract, so it refills the request list and starts a second
  // extraction while the first is still writing.
  zm.SetOnProgress([&](const std::string&, uint64_t, uint64_t) {
    ++nested;
    zm.FSpecArgs() = {"main.dbf"};
    zm.Extract();
  });
  ExtractMain(zm, archive);
  // More than one call shows that the outer extraction went on after the first nested attempt.
  EXPECT_GT(nested, 1);
  // A nested request that really ran could raise this count or spoil the file, so both are
  // checked.
  EXPECT_EQ(zm.SuccessCount(), 1);
  EXPECT_EQ(ReadAll(Path("main.dbf")), big);
  EXPECT_TRUE(ui_.messages.empty());
}

#ifndef _WIN32
// A process killed while the library writes, and a write that runs out of
// room: main.dbf keeps its old bytes and no temporary file remains. (POSIX
// signals and file-size limits make both happen here.)
TEST_F(ZipMasterTest, InterruptedExtractionLeavesTheOldFile) {
  std::string archive = Path("big.zip");
  std::string big(3 << 20, 'L');
  // Marks the start of each 4096-byte block with its number modulo 256, so the 768 blocks are not
  // all alike: block 1 gets 1, block 255 gets 255, block 256 gets 0 again.
  for (int i = 0; i < int(big.size()); i += 4096) big[i] = char(i >> 12);
  {
    int err = 0;
    ::zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    ASSERT_GE(zip_file_add(z, "main.dbf",
                           zip_source_buffer(z, big.data(), big.size(), 0), 0),
              0);
    ASSERT_EQ(zip_close(z), 0);
  }
  // Kept apart from the directory that holds big.zip, so the listing at the end can demand
  // main.dbf and nothing else.
  const std::string data_dir = Path("data");
  ASSERT_TRUE(std::filesystem::create_directory(data_dir));
  struct Case {
    const char* what;
    bool kill;
  } cases[] = {{"killed", true}, {"out of room", false}};
  for (const Case& c : cases) {
    WriteAll(data_dir + "/main.dbf", kOld);
    // The extraction runs in a child process, so that the kill and the size limit strike only the
    // child and the parent can look at what is left.
    pid_t pid = fork();
    if (pid == 0) {
      if (!c.kill) {
        // By default this signal ends the process. When it is ignored, the write past the limit
        // fails with an error instead, which the library can report.
        signal(SIGXFSZ, SIG_IGN);
        // 1 MiB against an entry of 3 MiB, so the limit is reached partway through the writing.
        struct rlimit limit = {1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      DialogQueueUi ui;
      TZipMaster zm(ui);
      zm.SetOnProgress([&](const std::string&, uint64_t done, uint64_t) {
        // Waits until some bytes are done, so the kill lands in the middle. SIGKILL cannot be
        // caught, so no cleanup code runs in the child.
        if (c.kill && done > 0) kill(getpid(), SIGKILL);
      });
      zm.SetZipFilename(archive);
      zm.FSpecArgs() = {"main.dbf"};
      zm.SetExtrBaseDir(data_dir);
      zm.Extract();
      // Exit 0 only when the failure was reported.
      bool told = ui.messages.size() == 1 &&
                  ui.messages[0].rfind(ExtractFailedHeading(), 0) == 0;
      // _exit skips the exit handlers and buffers copied from the parent. Checks made in the child
      // would not reach the parent's results, so the exit code carries the answer.
      _exit(told && zm.SuccessCount() == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (c.kill) {
      // Proves that the kill took place; a child that ran to its end would have left through
      // _exit.
      EXPECT_TRUE(WIFSIGNALED(status)) << c.what;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    }
    EXPECT_EQ(ReadAll(data_dir + "/main.dbf"), kOld) << c.what;
    EXPECT_EQ(ListNames(data_dir), std::set<std::string>{"main.dbf"}) << c.what;
  }
}
#endif

struct LoadCase {
  const char* what;
  std::string library;  // the library name setting
  std::string dll_directory;
  // Expected beginnings of the messages from LoadUnzDll; the next list holds those of the
  // extraction that follows.
  std::vector<std::string> load_messages;
  std::vector<std::string> extract_messages;
};

class LibraryLoadTest : public ZipMasterTest,
                        public ::testing::WithParamInterface<LoadCase> {};

// At creation the component loads the library and shows what is wrong with it;
// at a restore it shows the failure again and extracts nothing.
TEST_P(LibraryLoadTest, ShowsEachFailureAndExtractsNothing) {
  const LoadCase& c = GetParam();
  TZipMaster zm(ui_);
  // Both settings have to be in place before LoadUnzDll, which uses them to find the library.
  zm.settings().unz_dll_name = c.library;
  zm.settings().dll_directory = c.dll_directory;
  zm.LoadUnzDll();
  ASSERT_EQ(ui_.messages.size(), c.load_messages.size());
  for (size_t i = 0; i < c.load_messages.size(); ++i) {
    EXPECT_EQ(ui_.messages[i].rfind(c.load_messages[i], 0), 0u)
        << ui_.messages[i];
  }
  ui_.messages.clear();
  ExtractMain(zm, ArchivePath("mixed.zip"));
  ASSERT_EQ(ui_.messages.size(), c.extract_messages.size());
  for (size_t i = 0; i < c.extract_messages.size(); ++i) {
    EXPECT_EQ(ui_.messages[i].rfind(c.extract_messages[i], 0), 0u)
        << ui_.messages[i];
  }
  EXPECT_EQ(ReadAll(Path("main.dbf")), kOld);
  EXPECT_EQ(zm.SuccessCount(), 0);
}

// The path of one broken library is split into directory and file name, so the dll_directory case
// can pass the two separately.
const std::string kBrokenDir =
    std::filesystem::path(PAMIRO_BROKEN_NOEXEC).parent_path().string();
const std::string kBrokenNoExecName =
    std::filesystem::path(PAMIRO_BROKEN_NOEXEC).filename().string();

INSTANTIATE_TEST_SUITE_P(
    Libraries, LibraryLoadTest,
    ::testing::Values(
        LoadCase{"missing",
                 "libpamiro-no-such-unzdll.so",
                 "",
                 {"압축 풀기 라이브러리(libpamiro-no-such-unzdll.so)를 "
                  "불러올 수 없습니다."},
                 {"압축 풀기 라이브러리(libpamiro-no-such-unzdll.so)를 "
                  "불러올 수 없습니다."}},
        LoadCase{"no_exec",
                 PAMIRO_BROKEN_NOEXEC,
                 "",
                 {EntryPointMissingText("UnzDllExec")},
                 {LibraryUnusableText()}},
        LoadCase{"no_version",
                 PAMIRO_BROKEN_NOVERSION,
                 "",
                 {EntryPointMissingText("GetUnzDllVersion")},
                 {LibraryUnusableText()}},
        // Found only through DLLDirectory: a plain-name load would not find it.
        LoadCase{"dll_directory",
                 kBrokenNoExecName,
                 kBrokenDir,
                 {EntryPointMissingText("UnzDllExec")},
                 {LibraryUnusableText()}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ZipMasterTest, UnattendedShowsNothing) {
  TZipMaster zm(ui_);
  // Set before anything can fail: the missing library, the unreadable archive and the extraction
  // without an archive name would each show a message otherwise.
  zm.settings().unattended = true;
  zm.settings().unz_dll_name = "libpamiro-no-such-unzdll.so";
  zm.LoadUnzDll();
  zm.SetZipFilename(ArchivePath("notzip.zip"));
  zm.FSpecArgs() = {"main.dbf"};
  zm.Extract();
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(ReadAll(Path("main.dbf")), kOld);
}

TEST_F(ZipMasterTest, KeepsALibraryLoadedAtCreation) {
  TZipMaster zm(ui_);
  zm.settings().trace = true;
  zm.LoadUnzDll();
  EXPECT_TRUE(zm.IsUnzDllLoaded());
  ASSERT_EQ(ui_.messages.size(), 1u);  // Trace reports the successful load
  EXPECT_EQ(ui_.messages[0],
            LibraryLoadedText(zm.settings().unz_dll_name, UNZ_DLL_VERSION));
  ExtractMain(zm, ArchivePath("mixed.zip"));
  // A library loaded by an explicit call outlives the request, unlike one that Extract loads for
  // itself and releases.
  EXPECT_TRUE(zm.IsUnzDllLoaded());
  EXPECT_EQ(ReadAll(Path("main.dbf")), ReadAll(PayloadPath("main.dbf")));
}

}  // namespace
}  // namespace pamiro::zip
