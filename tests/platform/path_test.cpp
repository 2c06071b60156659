// The splitting of paths into folder, name and extension. Each table runs on
// its own system: on Windows '\\', '/' and ':' end a folder part, elsewhere
// only '/' does, so a ':' in a Linux name stays part of the name.
#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>

namespace pamiro::platform {
namespace {

struct SplitCase {
  const char* name;
  const char* path;
  const char* directory;
  const char* base;
  const char* stem;
  const char* with_cdx;
};

std::string CaseName(const testing::TestParamInfo<SplitCase>& info) {
  return info.param.name;
}

class PathSplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(PathSplitTest, SplitsAtTheLastSeparatorOfThisSystem) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(DirectoryPart(c.path), c.directory);
  EXPECT_EQ(BaseName(c.path), c.base);
  EXPECT_EQ(BaseStem(c.path), c.stem);
  EXPECT_EQ(WithExtension(c.path, ".cdx"), c.with_cdx);
  EXPECT_EQ(DirectoryPart(c.path) + BaseName(c.path), c.path);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Windows, PathSplitTest,
    testing::Values(
        SplitCase{"BackslashFolders", "C:\\PamiroV2\\main.dbf",
                  "C:\\PamiroV2\\", "main.dbf", "main",
                  "C:\\PamiroV2\\main.cdx"},
        SplitCase{"DotInAFolderName", "C:\\Pamiro.V2\\main", "C:\\Pamiro.V2\\",
                  "main", "main", "C:\\Pamiro.V2\\main.cdx"},
        SplitCase{"MixedSeparators", "C:/data\\sub/a.b.dbf", "C:/data\\sub/",
                  "a.b.dbf", "a.b", "C:/data\\sub/a.b.cdx"},
        SplitCase{"DriveRelative", "D:main.dbf", "D:", "main.dbf", "main",
                  "D:main.cdx"},
        SplitCase{"BareName", "main.dbf", "", "main.dbf", "main", "main.cdx"}),
    CaseName);
#else
INSTANTIATE_TEST_SUITE_P(
    Posix, PathSplitTest,
    testing::Values(
        SplitCase{"SlashFolders", "/home/u/pamiro/main.dbf", "/home/u/pamiro/",
                  "main.dbf", "main", "/home/u/pamiro/main.cdx"},
        SplitCase{"DotInAFolderName", "/home/u/pamiro.v2/main",
                  "/home/u/pamiro.v2/", "main", "main",
                  "/home/u/pamiro.v2/main.cdx"},
        SplitCase{"ColonInAFolderName", "/data/2024:07/main.dbf",
                  "/data/2024:07/", "main.dbf", "main",
                  "/data/2024:07/main.cdx"},
        SplitCase{"ColonInTheName", "/data/a:b.dbf", "/data/", "a:b.dbf", "a:b",
                  "/data/a:b.cdx"},
        SplitCase{"Root", "/main.dbf", "/", "main.dbf", "main", "/main.cdx"},
        SplitCase{"BareName", "main.dbf", "", "main.dbf", "main", "main.cdx"}),
    CaseName);
#endif

}  // namespace
}  // namespace pamiro::platform
