// How a work area reads its table: a walk in another order than the file's
// over a table larger than the file's cache reads ahead in large runs, not one
// read per record; a small table under a filter is read once; and an index
// walk under a filter on the tag's own key field rejects entries by their key
// without reading their records.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>

#include "engine/dbf/dbf_file.h"
#include "engine/table/work_area.h"
#include "platform/forwarding_file_system.h"
#include "support/temp_dir.h"

namespace pamiro::engine {
namespace {

using testing::TempDir;

// Counts the reads made on each file whose name ends in ".dbf".
class CountingFileSystem : public platform::ForwardingFileSystem {
 public:
  class CountingFile : public platform::ForwardingFile {
   public:
    CountingFile(std::unique_ptr<platform::File> f, int* reads)
        : ForwardingFile(std::move(f)), reads_(reads) {}
    Status ReadAt(uint64_t o, void* b, size_t n, size_t* got) override {
      ++*reads_;
      return ForwardingFile::ReadAt(o, b, n, got);
    }

   private:
    int* reads_;
  };
  Result<std::unique_ptr<platform::File>> Open(const std::string& path,
                                               platform::Access access,
                                               platform::Share share) override {
    auto f = base().Open(path, access, share);
    if (!f.ok() || path.size() < 4 || path.substr(path.size() - 4) != ".dbf")
      return f;
    return std::unique_ptr<platform::File>(
        new CountingFile(std::move(*f), &dbf_reads));
  }
  int dbf_reads = 0;
};

// A table of `values` in field V (C, width 10) and a date field D.
std::unique_ptr<WorkArea> MakeTable(
    platform::FileSystem& fs, const std::string& path,
    const std::vector<std::pair<std::string, std::string>>& rows,
    int width = 10) {
  std::vector<FieldDef> fields = {{"V", 'C', 0, uint16_t(width), 0},
                                  {"D", 'D', 0, 8, 0}};
  EXPECT_TRUE(DbfFile::Create(fs, path, fields).ok());
  auto wa = WorkArea::Open(fs, path);
  EXPECT_TRUE(wa.ok());
  for (const auto& [v, d] : rows) {
    (*wa)->BeginAppend();
    std::string rec = (*wa)->record();
    rec.replace(1, v.size(), v);
    rec.replace(1 + size_t(width), 8, d);
    std::copy(rec.begin(), rec.end(), (*wa)->append_buffer());
    EXPECT_TRUE((*wa)->Post().ok());
  }
  return std::move(*wa);
}

TEST(WorkAreaReads, WalkInDateOrderOverALargeTableReadsInRunsNotPerRecord) {
  TempDir dir;
  CountingFileSystem fs;
  // 40,000 records of 209 bytes (8 MB, twice the file's cache), dates shuffled.
  std::mt19937 rng(3);
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < 40000; ++i) {
    char date[9];
    std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + int(rng() % 30),
                  1 + int(rng() % 12), 1 + int(rng() % 28));
    rows.emplace_back("r" + std::to_string(i), date);
  }
  const std::string path = dir.File("big.dbf");
  { MakeTable(fs, path, rows, 200); }
  auto wa = WorkArea::Open(fs, path);
  ASSERT_TRUE(wa.ok());
  ASSERT_TRUE((*wa)->IndexTag("d", "dtos(d)", "", false, false).ok());
  fs.dbf_reads = 0;
  std::vector<std::pair<std::string, uint32_t>> seen;
  ASSERT_TRUE((*wa)->GoTop().ok());
  while (!(*wa)->eof()) {
    seen.emplace_back((*wa)->record().substr(201, 8), (*wa)->recno());
    ASSERT_TRUE((*wa)->Skip().ok());
  }
  ASSERT_EQ(seen.size(), rows.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, rows[seen[i].second - 1].second);
    if (i > 0) {
      EXPECT_LE(seen[i - 1], seen[i]);  // date, then record number
    }
  }
  // One window (a few 1 MB runs) and the first record: nowhere near 40,000.
  EXPECT_LT(fs.dbf_reads, 40);
}

TEST(WorkAreaReads, SmallTableUnderAFilterIsReadOnce) {
  TempDir dir;
  CountingFileSystem fs;
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < 2000; ++i)
    rows.emplace_back(i % 2 ? "odd" : "even", "20240101");
  const std::string path = dir.File("small.dbf");
  { MakeTable(fs, path, rows); }
  auto wa = WorkArea::Open(fs, path);
  ASSERT_TRUE(wa.ok());
  ASSERT_TRUE((*wa)->IndexTag("v", "v", "", false, false).ok());
  fs.dbf_reads = 0;
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(
        (*wa)
            ->SetFilter(round % 2 ? "TRIM(v) == 'odd'" : "TRIM(v) == 'even'")
            .ok());
    auto found = (*wa)->Seek("odd");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, round % 2 == 1);
  }
  EXPECT_LE(fs.dbf_reads, 3);  // 2,000 records of 19 bytes: three 16 KB blocks
}

// The index is made, then the records' bytes change behind its back: the key
// of record 1 says "a" while its bytes say "b", and the other way round for
// record 2. Under a filter on the key field, record 1's key rejects it unread;
// record 2's key lets it through, and its bytes reject it.
TEST(WorkAreaReads, FilterOnTheTagsKeyFieldRejectsByTheKeyUnread) {
  TempDir dir;
  platform::FileSystem& fs = platform::FileSystem::Default();
  const std::string path = dir.File("keys.dbf");
  {
    auto wa = MakeTable(fs, path, {{"a", "20240101"}, {"b", "20240101"}});
    ASSERT_TRUE(wa->IndexTag("v", "v", "", false, false).ok());
  }
  {
    auto dbf = DbfFile::Open(fs, path);
    ASSERT_TRUE(dbf.ok());
    std::string rec;
    for (uint32_t r : {1u, 2u}) {
      ASSERT_TRUE((*dbf)->ReadRecord(r, &rec).ok());
      rec[1] = r == 1 ? 'b' : 'a';
      ASSERT_TRUE((*dbf)->WriteRecord(r, rec).ok());
    }
  }
  auto wa = WorkArea::Open(fs, path);
  ASSERT_TRUE(wa.ok());
  ASSERT_TRUE((*wa)->SetOrder((*wa)->OrderOfTag("v")).ok());
  ASSERT_TRUE((*wa)->SetFilter("TRIM(v) == 'b'").ok());
  ASSERT_TRUE((*wa)->GoTop().ok());
  EXPECT_TRUE((*wa)->eof());
  // In record order no key decides: the bytes of record 1 pass.
  ASSERT_TRUE((*wa)->SetOrder(0).ok());
  ASSERT_TRUE((*wa)->GoTop().ok());
  ASSERT_FALSE((*wa)->eof());
  EXPECT_EQ((*wa)->recno(), 1u);
}

}  // namespace
}  // namespace pamiro::engine
