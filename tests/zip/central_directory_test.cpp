// The central-directory reader on archives made by zip and by Python's zipfile:
// names in directory order as stored bytes, the zip64 records, bytes around the
// archive, and the archives that must be refused.
#include "zip/central_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/zip_test_files.h"
#include "zip/unzdll/archive_extractor.h"

namespace pamiro::zip {
namespace {

using pamiro::testing::ArchivePath;

struct ListingCase {
  const char* archive;
  std::vector<std::string> names;
  bool before = false;
  bool after = false;
  bool zip64 = false;
};

class ListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingTest, ReadsEveryRecordInDirectoryOrder) {
  const ListingCase& c = GetParam();
  Result<CentralDirectory> cd = ReadCentralDirectory(ArchivePath(c.archive));
  ASSERT_TRUE(cd.ok()) << cd.status().message();
  std::vector<std::string> names;
  for (const CentralEntry& e : cd->entries) names.push_back(e.name);
  EXPECT_EQ(names, c.names);
  EXPECT_EQ(cd->extra_bytes_before, c.before);
  EXPECT_EQ(cd->extra_bytes_after, c.after);
  EXPECT_EQ(cd->zip64, c.zip64);
}

const std::string kCp949Dir =
    "\xb9\xe9\xbe\xf7\xc0\xda\xb7\xe1/main.dbf";               // 백업자료/
const std::string kCp949Txt = "\xb0\xa1\xb0\xe8\xba\xce.txt";  // 가계부.txt

INSTANTIATE_TEST_SUITE_P(
    Archives, ListingTest,
    ::testing::Values(
        ListingCase{"capitals.zip", {"MAIN.DBF", "CONT.DBF", "TOLVA.INI"}},
        ListingCase{"subdir.zip", {"old/main.dbf", "old/georae.dbf"}},
        ListingCase{
            "mixed.zip",
            {"main.dbf", "cont.dbf", "type.dbf", "who.dbf", "state.dbf"}},
        ListingCase{"zip64.zip", {"main.dbf", "tong.dbf"}, false, false, true},
        ListingCase{"prefix.zip", {"main.dbf", "cont.dbf"}, true, false},
        ListingCase{"suffix.zip", {"main.dbf", "cont.dbf"}, false, true},
        ListingCase{"sfx.zip", {"tong.dbf"}, true, false},
        ListingCase{"cp949.zip", {kCp949Dir, kCp949Txt}},
        ListingCase{"traversal.zip",
                    {"../main.dbf", "/abs/cont.dbf", "..\\georae.dbf",
                     "C:\\x\\who.dbf", "C:tong.dbf"}}),
    [](const auto& info) {
      std::string n = info.param.archive;
      return n.substr(0, n.find('.'));
    });

TEST(ListingTest, PrefixShiftsTheArchiveStartButNotASelfExtractor) {
  // prefix.zip: 700 bytes put in front, offsets left as they were.
  Result<CentralDirectory> prefixed =
      ReadCentralDirectory(ArchivePath("prefix.zip"));
  ASSERT_TRUE(prefixed.ok());
  EXPECT_EQ(prefixed->archive_start, 700u);
  // sfx.zip: offsets adjusted to the stub, so they count from the file start.
  Result<CentralDirectory> sfx = ReadCentralDirectory(ArchivePath("sfx.zip"));
  ASSERT_TRUE(sfx.ok());
  EXPECT_EQ(sfx->archive_start, 0u);
}

TEST(ListingTest, KeepsTheEntryAttributesTheExtractionChecks) {
  Result<CentralDirectory> enc =
      ReadCentralDirectory(ArchivePath("encrypted.zip"));
  ASSERT_TRUE(enc.ok());
  ASSERT_EQ(enc->entries.size(), 1u);
  EXPECT_TRUE(enc->entries[0].encrypted());

  Result<CentralDirectory> mixed =
      ReadCentralDirectory(ArchivePath("mixed.zip"));
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(mixed->entries[0].method, 0);  // stored
  EXPECT_EQ(mixed->entries[1].method, 8);  // deflated
  EXPECT_EQ(mixed->entries[0].uncompressed_size, 6000u);
  EXPECT_EQ(mixed->entries[4].uncompressed_size, 0u);
}

struct RefusalCase {
  const char* archive;
  Status::Code code;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, RefusesWithTheRightKind) {
  Result<CentralDirectory> cd =
      ReadCentralDirectory(ArchivePath(GetParam().archive));
  ASSERT_FALSE(cd.ok());
  EXPECT_EQ(cd.status().code(), GetParam().code) << cd.status().message();
}

INSTANTIATE_TEST_SUITE_P(
    Archives, RefusalTest,
    ::testing::Values(RefusalCase{"notzip.zip", Status::Code::kCorruption},
                      RefusalCase{"truncated.zip", Status::Code::kCorruption},
                      RefusalCase{"split.zip", Status::Code::kNotSupported},
                      RefusalCase{"missing.zip", Status::Code::kNotFound}),
    [](const auto& info) {
      std::string n = info.param.archive;
      return n.substr(0, n.find('.'));
    });

// Hand-made end records whose counts and sizes lie: the reader must refuse
// them instead of reading past the file or allocating what they claim.
TEST(ListingTest, RefusesEndRecordsThatDoNotFitTheFile) {
  pamiro::testing::ScratchDir dir;
  struct Lie {
    const char* what;
    uint16_t entries;
    uint32_t size;
    uint32_t offset;
  } lies[] = {
      {"size past the file start", 1, 0x7FFFFFF0, 0},
      {"offset past its place", 0, 0, 1000},
      {"more entries than fit", 60000, 46, 0},
  };
  for (const Lie& lie : lies) {
    std::string data(22, '\0');
    auto put16 = [&](size_t at, uint16_t v) {
      data[at] = char(v), data[at + 1] = char(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
      put16(at, uint16_t(v)), put16(at + 2, uint16_t(v >> 16));
    };
    put32(0, 0x06054b50);
    put16(8, lie.entries);
    put16(10, lie.entries);
    put32(12, lie.size);
    put32(16, lie.offset);
    std::string path = dir.path() + "/lie.zip";
    pamiro::testing::WriteAll(path, std::string(46, 'x') + data);
    Result<CentralDirectory> cd = ReadCentralDirectory(path);
    EXPECT_FALSE(cd.ok()) << lie.what;
  }
}

}  // namespace
}  // namespace pamiro::zip

namespace pamiro::zip {
namespace {

// An entry whose local and central records claim 4 GB for 100 stored bytes
// (the fuzz corpus keeps the archive): the directory lists the claim as
// recorded, allocating nothing by it, and the extraction streams the real
// bytes through its fixed buffer, finds them short and writes no file.
TEST(HostileSizes, AnEntryClaimingFourGigabytesIsRefusedWithoutAllocating) {
  const std::string archive =
      std::string(PAMIRO_TESTDATA) + "/../fuzz/corpus/zip/seed-claims-4gb.zip";
  Result<CentralDirectory> cd = ReadCentralDirectory(archive);
  ASSERT_TRUE(cd.ok()) << cd.status().message();
  ASSERT_EQ(cd->entries.size(), 1u);
  EXPECT_EQ(cd->entries[0].uncompressed_size, 0xFFFFFFF0u);

  auto extractor = ArchiveExtractor::Open(archive);
  ASSERT_TRUE(extractor.ok()) << extractor.status().message();
  pamiro::testing::ScratchDir dir;
  EntryOutcome out =
      (*extractor)->Extract(0, dir.path(), "main.dbf", false, nullptr);
  EXPECT_EQ(out.failure, EntryFailure::kData) << out.detail;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/main.dbf"));
}

}  // namespace
}  // namespace pamiro::zip
