// Modification times through libzip: a file added with a time of its own
// (zip::FileReadSource's stat) comes back from the archive with that time, on
// both sides of 2038. A 32-bit Windows build with a 32-bit time_t, in our code
// or in libzip, cannot hold the later ones.
#include <gtest/gtest.h>
#include <zip.h>

#include <ctime>
#include <memory>

#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "zip/file_read_source.h"

namespace pamiro::zip {
namespace {

static_assert(sizeof(std::time_t) == 8, "every build keeps times past 2038");

struct LocalTime {
  int year, month, day;
};

class FileSourceTimeTest : public ::testing::TestWithParam<LocalTime> {};

// Noon, local time: a zip entry keeps local time in two-second steps.
std::time_t Noon(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST_P(FileSourceTimeTest, AnEntryKeepsItsTime) {
  const std::time_t when = Noon(GetParam());
  ASSERT_NE(when, std::time_t(-1));
  testing::TempDir dir;
  testing::WriteFile(dir.File("main.dbf"), "ledger bytes");
  auto file = platform::FileSystem::Default().Open(dir.File("main.dbf"),
                                                   platform::Access::kRead,
                                                   platform::Share::kDenyNone);
  ASSERT_TRUE(file.ok());

  const std::string archive = dir.File("backup.zip");
  int error = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr) << error;
  auto* source = new FileReadSource(std::move(file.value()), 0, 12, when);
  zip_source_t* zs =
      zip_source_function(za, &FileReadSource::OwnedCallback, source);
  ASSERT_NE(zs, nullptr);
  ASSERT_GE(zip_file_add(za, "main.dbf", zs, ZIP_FL_ENC_UTF_8), 0);
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);

  za = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(za, nullptr) << error;
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(za, 0, 0, &st), 0);
  EXPECT_EQ(st.mtime, when);
  zip_discard(za);
}

INSTANTIATE_TEST_SUITE_P(BothSidesOf2038, FileSourceTimeTest,
                         ::testing::Values(LocalTime{2001, 5, 17},
                                           LocalTime{2037, 12, 31},
                                           LocalTime{2038, 1, 20},
                                           LocalTime{2040, 2, 29},
                                           LocalTime{2099, 12, 31}));

}  // namespace
}  // namespace pamiro::zip
