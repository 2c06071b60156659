// The re-creation of the auxiliary tables in a data directory whose path makes
// some or all table paths longer than the engine takes: the refused tables are
// skipped, the others created, and the run goes to its end without an error.
#include "data/aux_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/components/tapollo.h"
#include "engine/components/ttable.h"
#include "support/temp_dir.h"

namespace pamiro::data {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A directory under `base` whose path is exactly `length` bytes long.
std::string DirOfLength(const std::string& base, size_t length) {
  std::string dir = base;
  while (dir.size() < length) {
    const size_t room = length - dir.size() - 1;  // after the '/'
    // Leave no remainder too short for a name of its own.
    const size_t part = room > 200 ? (room - 200 < 2 ? 150 : 200) : room;
    dir += "/" + std::string(part, 'd');
  }
  std::filesystem::create_directories(dir);
  return dir;
}

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

TEST(RebuildAuxTables,
     TablesWhosePathsTheEngineRefusesAreSkippedWithoutAnError) {
  struct Case {
    size_t dir_length;
    std::set<std::string> created;
  } cases[] = {
      // georae (11 bytes with its '/') and state (10) go over 255; the rest
      // fit.
      {246, {"type.dbf", "cont.dbf", "who.dbf", "tong.dbf"}},
#ifndef _WIN32
      // Every table path is too long. (Windows refuses such a folder itself:
      // without long-path support its paths stop at 260 characters.)
      {300, {}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir_length);
    TempDir base;
    const std::string dir = DirOfLength(base.path(), c.dir_length);
    ASSERT_EQ(dir.size(), c.dir_length);
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    for (const std::string& file : AuxFilesToDelete())
      WriteFile(dir + file, "old");
    engine::TApollo creator("Apollo9");
    ASSERT_NO_THROW(
        RebuildAuxTables(platform::FileSystem::Default(), dir, creator));
    // The thirteen old files are gone; only the tables the engine took are new.
    EXPECT_EQ(NamesIn(dir), c.created);
    for (const std::string& name : c.created) {
      engine::TTable table("Table1");
      table.SetDatabaseName(dir);
      table.SetTableName(name);
      ASSERT_NO_THROW(table.Open()) << name;
      EXPECT_EQ(table.work_area()->record_count(), 0u);
      table.Close();
    }
  }
}

}  // namespace
}  // namespace pamiro::data
