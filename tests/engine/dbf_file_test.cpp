// The DBF layer against damaged headers (each refused with the fault named and
// the file left byte for byte as it was), and the write side: create, append
// (record count, date, end-of-file marker), records read back through the
// block cache.
#include "engine/dbf/dbf_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

#include "common/coding.h"
#include "engine/dbf/dbf_header.h"
#include "engine_test_util.h"
#include "support/byte_patch.h"

namespace pamiro::engine {
namespace {

using pamiro::testing::PutLE16;
using pamiro::testing::PutLE32;
using pamiro::testing::ReadFile;
using pamiro::testing::TempDir;
using pamiro::testing::WriteFile;

platform::FileSystem& Fs() { return platform::FileSystem::Default(); }

struct Damage {
  const char* name;
  std::function<void(std::string&)> apply;
  const char* fault;  // a piece of the message
};

class DbfDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(DbfDamage, IsRefusedAndLeavesTheFileAlone) {
  TempDir dir;
  std::string bytes = ReadFile(testing::FixturePath("xbase/georae.dbf"));
  GetParam().apply(bytes);
  const std::string path = dir.File("t.dbf");
  WriteFile(path, bytes);
  auto r = DbfFile::Open(Fs(), path);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.status().IsCorruption()) << r.status().ToString();
  EXPECT_NE(r.status().message().find(GetParam().fault), std::string::npos)
      << r.status().message();
  EXPECT_EQ(ReadFile(path), bytes);
}

// georae.dbf: 2 fields (GEORAE C30, CHCK C1), header 98, record 32, 26 records.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbfDamage,
    ::testing::Values(
        Damage{"Empty", [](std::string& b) { b.clear(); },
               "shorter than a header"},
        Damage{"HalfHeader", [](std::string& b) { b.resize(20); },
               "shorter than a header"},
        Damage{"UnknownVersion", [](std::string& b) { b[0] = 0x42; },
               "unknown version"},
        Damage{"CutInsideRecords",
               [](std::string& b) { b.resize(98 + 32 * 10); },
               "ends before them"},
        Damage{"CountTooLarge",
               [](std::string& b) { PutLE32(&b, 4, 0xFFFFFFF0u); },
               "ends before them"},
        Damage{"HeaderLenTooSmall", [](std::string& b) { PutLE16(&b, 8, 40); },
               "too small"},
        Damage{"HeaderLenBeyondFile",
               [](std::string& b) { PutLE16(&b, 8, 0xFFFF); },
               "beyond the end"},
        Damage{"RecordLenZero", [](std::string& b) { PutLE16(&b, 10, 0); },
               "record length"},
        Damage{"WidthsDisagree", [](std::string& b) { b[32 + 16] = 29; },
               "do not add up"},
        Damage{"NoTerminator", [](std::string& b) { b[96] = 'X'; },
               "terminator"},
        Damage{"NameGarbage", [](std::string& b) { b[32] = char(0xB0); },
               "valid name"},
        Damage{"UnknownType", [](std::string& b) { b[32 + 11] = 'Q'; },
               "unknown type"},
        // Hostile counts: every one is refused from the header alone, never
        // by reading or allocating what it claims.
        Damage{"CountFourBillion",
               [](std::string& b) { PutLE32(&b, 4, 0xFFFFFFFFu); },
               "ends before them"},
        Damage{"DescriptorsRunPastTheHeader",
               [](std::string& b) {
                 // 40 descriptors and no terminator behind a header length
                 // that holds two.
                 std::string d = b.substr(32, 32);
                 b = b.substr(0, 32) +
                     [&] {
                       std::string all;
                       for (int i = 0; i < 40; ++i) all += d;
                       return all;
                     }() +
                     b.substr(96);
               },
               "terminator"},
        Damage{"MoreFieldsThanAllowed",
               [](std::string& b) {
                 // 300 one-byte fields, terminated, in a header that holds
                 // them.
                 std::string d = b.substr(32, 32);
                 d[16] = 1;
                 d[17] = 0;
                 std::string all;
                 for (int i = 0; i < 300; ++i) all += d;
                 const size_t header_len = 32 + all.size() + 1;
                 b = b.substr(0, 32) + all + "\r" + std::string(301 * 3, ' ');
                 PutLE16(&b, 8, uint16_t(header_len));
                 PutLE16(&b, 10, 301);
                 PutLE32(&b, 4, 3);
               },
               "too many fields"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reference table of 900 records, opened, and its bytes read whole.
class LargeReferenceTable : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = testing::FixturePath("xbase/ledger-large.dbf");
    auto opened = DbfFile::Open(Fs(), path);
    ASSERT_TRUE(opened.ok());
    dbf_ = std::move(*opened);
    bytes_ = ReadFile(path);
    ASSERT_EQ(dbf_->record_count(), 900u);
  }

  std::unique_ptr<DbfFile> dbf_;
  std::string bytes_;
};

TEST_F(LargeReferenceTable, EveryRecordReadsThroughTheCache) {
  const auto& layout = dbf_->layout();
  std::string rec;
  // Forward, backward and strided, so that blocks are evicted and refilled.
  for (uint32_t r : {1u, 900u, 450u, 82u, 83u, 899u, 2u, 600u, 1u}) {
    ASSERT_TRUE(dbf_->ReadRecord(r, &rec).ok());
    EXPECT_EQ(rec, bytes_.substr(
                       layout.header_len + size_t(r - 1) * layout.record_len,
                       layout.record_len))
        << r;
  }
  EXPECT_FALSE(dbf_->ReadRecord(0, &rec).ok());
  EXPECT_FALSE(dbf_->ReadRecord(901, &rec).ok());
}

TEST_F(LargeReferenceTable, RunsOfRecordsReadInOneGo) {
  const auto& layout = dbf_->layout();
  std::string run;
  for (auto [first, count] :
       {std::pair{1u, 900u}, {1u, 1u}, {900u, 1u}, {77u, 300u}}) {
    ASSERT_TRUE(dbf_->ReadRecords(first, count, &run).ok()) << first;
    EXPECT_EQ(run, bytes_.substr(layout.header_len +
                                     size_t(first - 1) * layout.record_len,
                                 size_t(count) * layout.record_len))
        << first;
  }
  EXPECT_FALSE(dbf_->ReadRecords(0, 1, &run).ok());
  EXPECT_FALSE(dbf_->ReadRecords(900, 2, &run).ok());
  EXPECT_FALSE(dbf_->ReadRecords(901, 1, &run).ok());
  EXPECT_FALSE(dbf_->ReadRecords(5, 0, &run).ok());
  EXPECT_FALSE(dbf_->ReadRecords(2, UINT32_MAX, &run).ok());
}

TEST(DbfFile, CreateWritesTheHeaderOtherEnginesWrite) {
  TempDir dir;
  std::vector<FieldDef> fields = {
      {"code", 'C', 0, 54, 0}, {"tin", 'N', 0, 15, 0}, {"chck", 'C', 0, 1, 2}};
  auto dbf = DbfFile::Create(Fs(), dir.File("t.dbf"), fields);
  ASSERT_TRUE(dbf.ok()) << dbf.status().ToString();
  const std::string b = ReadFile(dir.File("t.dbf"));
  const auto* p = reinterpret_cast<const uint8_t*>(b.data());
  ASSERT_EQ(b.size(), 32u + 32 * 3 + 2 + 1);
  EXPECT_EQ(p[0], 0x03);
  EXPECT_EQ(DecodeLE32(p + 4), 0u);
  EXPECT_EQ(DecodeLE16(p + 8), 32 + 32 * 3 + 2);
  EXPECT_EQ(DecodeLE16(p + 10), 1 + 54 + 15 + 1);
  EXPECT_EQ(std::string(b.data() + 32, 4), std::string("CODE"));
  EXPECT_EQ(DecodeLE32(p + 32 + 12), 1u);  // real offsets
  EXPECT_EQ(DecodeLE32(p + 64 + 12), 55u);
  EXPECT_EQ(DecodeLE32(p + 96 + 12), 70u);
  EXPECT_EQ(
      p[96 + 17],
      0);  // a C field's byte 17 is the high byte of its width, not decimals
  EXPECT_EQ(p[32 + 32 * 3], 0x0D);
  EXPECT_EQ(p[32 + 32 * 3 + 1], 0x00);
  EXPECT_EQ(p[b.size() - 1], 0x1A);
}

TEST(DbfFile, AppendKeepsCountDateAndEndMarker) {
  TempDir dir;
  auto dbf = DbfFile::Create(Fs(), dir.File("t.dbf"), {{"A", 'C', 0, 3, 0}});
  ASSERT_TRUE(dbf.ok());
  const std::string empty = ReadFile(dir.File("t.dbf"));
  for (const char* rec : {" abc", " def", "*ghi"})
    ASSERT_TRUE((*dbf)->Append(rec).ok());
  // Buffered: this object sees and changes the records, the file not yet.
  EXPECT_EQ((*dbf)->record_count(), 3u);
  EXPECT_EQ((*dbf)->buffered_appends(), 3u);
  std::string rec;
  ASSERT_TRUE((*dbf)->ReadRecord(3, &rec).ok());
  EXPECT_EQ(rec, "*ghi");
  ASSERT_TRUE((*dbf)->WriteRecord(2, " DEF").ok());
  EXPECT_EQ(ReadFile(dir.File("t.dbf")), empty);

  ASSERT_TRUE((*dbf)->FlushAppends().ok());
  EXPECT_EQ((*dbf)->buffered_appends(), 0u);
  const std::string b = ReadFile(dir.File("t.dbf"));
  const auto* p = reinterpret_cast<const uint8_t*>(b.data());
  EXPECT_EQ(DecodeLE32(p + 4), 3u);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  EXPECT_EQ(p[1], tm.tm_year);  // years since 1900
  EXPECT_EQ(p[2], tm.tm_mon + 1);
  EXPECT_EQ(b.substr(32 + 32 + 2), " abc DEF*ghi\x1a");
  ASSERT_TRUE((*dbf)->ReadRecord(3, &rec).ok());
  EXPECT_EQ(rec, "*ghi");
  // One more, written when the object goes; a reopened file agrees.
  ASSERT_TRUE((*dbf)->Append(" jkl").ok());
  dbf->reset();
  EXPECT_EQ(ReadFile(dir.File("t.dbf")).substr(32 + 32 + 2),
            " abc DEF*ghi jkl\x1a");
  auto again = DbfFile::Open(Fs(), dir.File("T.DBF"));  // any letter case
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->record_count(), 4u);
}

// Appends that overflow the buffer several times over reach the file in order
// while reads through the object move across the written and buffered parts.
TEST(DbfFile, ManyAppendsReachTheFileInOrder) {
  TempDir dir;
  auto dbf = DbfFile::Create(Fs(), dir.File("t.dbf"), {{"N", 'C', 0, 7, 0}});
  ASSERT_TRUE(dbf.ok());
  auto rec_of = [](uint32_t i) {
    char buf[9];
    std::snprintf(buf, sizeof buf, " %07u", i);
    return std::string(buf);
  };
  const uint32_t n = uint32_t(3 * DbfFile::kAppendBufferBytes / 8 + 5);
  std::string rec;
  for (uint32_t i = 1; i <= n; ++i) {
    auto r = (*dbf)->Append(rec_of(i));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(*r, i);
    if (i % 5000 == 0) {  // an older record and the newest, wherever they lie
      ASSERT_TRUE((*dbf)->ReadRecord(i - 4321, &rec).ok());
      ASSERT_EQ(rec, rec_of(i - 4321));
      ASSERT_TRUE((*dbf)->ReadRecord(i, &rec).ok());
      ASSERT_EQ(rec, rec_of(i));
    }
  }
  EXPECT_GT((*dbf)->buffered_appends(), 0u);
  EXPECT_LT((*dbf)->buffered_appends(), n);
  // A run read that reaches the buffered records writes them first.
  ASSERT_TRUE((*dbf)->ReadRecords(n - 2, 3, &rec).ok());
  EXPECT_EQ(rec, rec_of(n - 2) + rec_of(n - 1) + rec_of(n));
  EXPECT_EQ((*dbf)->buffered_appends(), 0u);
  dbf->reset();
  const std::string b = ReadFile(dir.File("t.dbf"));
  ASSERT_EQ(b.size(), 32 + 32 + 2 + size_t(n) * 8 + 1);
  EXPECT_EQ(DecodeLE32(reinterpret_cast<const uint8_t*>(b.data()) + 4), n);
  for (uint32_t i = 1; i <= n; i += 997)
    EXPECT_EQ(b.substr(66 + size_t(i - 1) * 8, 8), rec_of(i));
  EXPECT_EQ(b.back(), '\x1a');
}

TEST(DbfFile, CreateRefusesNonsenseFields) {
  TempDir dir;
  const std::vector<std::vector<FieldDef>> bad = {
      {},
      {{"", 'C', 0, 3, 0}},
      {{"TOOLONGNAME1", 'C', 0, 3, 0}},
      {{"A", 'C', 0, 0, 0}},
      {{"A", 'Q', 0, 3, 0}},
      {{"A", 'N', 0, 40, 0}},
      {{"A", 'C', 0, 3, 0}, {"a", 'C', 0, 3, 0}},
  };
  for (const auto& fields : bad) {
    auto r = DbfFile::Create(Fs(), dir.File("t.dbf"), fields);
    EXPECT_EQ(r.status().code(), Status::Code::kInvalidArgument);
  }
}

}  // namespace
}  // namespace pamiro::engine
