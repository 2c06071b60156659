// The mends the raw scan records: one for every flag or field it wrote, each
// with the bytes the file held and the bytes now there, on one thread or two;
// the bound on what is kept in full, and the merge of two threads' lists.
#include "repair/mend_list.h"

#include <gtest/gtest.h>

#include "platform/forwarding_file_system.h"
#include "repair/raw_scanner.h"
#include "support/dbf_image.h"
#include "support/engine_plan.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace pamiro::repair {
namespace {

using testing::DbfImage;
using testing::ImageField;
using testing::ReadFile;
using testing::RecordingGauge;
using testing::TempDir;
using testing::WriteFile;

const std::vector<ImageField> kFields = {
    {"GDATE", 'D', 8}, {"GEORAE", 'C', 10}, {"MIN", 'N', 5}};

std::string Record(char flag, const std::string& date, std::string georae,
                   const std::string& min) {
  georae.resize(10, ' ');
  return std::string(1, flag) + date + georae + min;
}

// Records 1..count; every 7th has a bad flag, every 5th a bad date, every 3rd
// a bad amount, every 11th a control byte in its text.
std::string DamagedImage(int count) {
  std::vector<std::string> records;
  for (int i = 1; i <= count; ++i) {
    std::string georae = "r" + std::to_string(i);
    if (i % 11 == 0) georae += "\x07";
    records.push_back(Record(i % 7 == 0 ? '?' : ' ',
                             i % 5 == 0 ? "2023023x" : "20230228", georae,
                             i % 3 == 0 ? "12a  " : "   12"));
  }
  return DbfImage(kFields, records);
}

struct Scanned {
  std::string before, after;
  ScanCounts counts;
};

Scanned Scan(const std::string& image, size_t block_bytes, MendList& mends) {
  TempDir dir;
  const std::string path = dir.File("main.dbf");
  WriteFile(path, image);
  ScanOptions o;
  o.convention.separator = '.';
  o.convention.order = DateConvention::Order::kYearMonthDay;
  o.current_year = 2026;
  o.block_bytes = block_bytes;
  o.mends = &mends;
  RecordingGauge gauge;
  auto counts = ScanAndRepair(platform::FileSystem::Default(), path,
                              testing::EnginePlan(image), gauge, o);
  EXPECT_TRUE(counts.ok()) << counts.status().ToString();
  return {image, ReadFile(path), counts.ok() ? *counts : ScanCounts{}};
}

// Block sizes: the whole file at once, and a record a block (two threads).
class ScanMends : public ::testing::TestWithParam<size_t> {};

TEST_P(ScanMends, EveryWrittenByteIsOneMendWithItsOldAndNewBytes) {
  MendList mends;
  const Scanned s = Scan(DamagedImage(120), GetParam(), mends);
  ASSERT_EQ(s.before.size(), s.after.size());
  ASSERT_GT(s.counts.parts_fixed, 0);
  EXPECT_EQ(mends.record_mend_total(), uint64_t(s.counts.parts_fixed));

  std::string covered(s.before.size(), 0);
  uint64_t last_record = 0;
  for (const RecordMend& m : mends.record_mends()) {
    EXPECT_GE(m.record, last_record) << "record order";
    last_record = m.record;
    ASSERT_LE(m.offset + m.written.size(), s.after.size());
    EXPECT_EQ(s.before.substr(m.offset, m.before.size()), m.before);
    EXPECT_EQ(s.after.substr(m.offset, m.written.size()), m.written);
    EXPECT_NE(m.before, m.written);
    const uint64_t header_length = uint8_t(s.before[8]) | uint8_t(s.before[9])
                                                              << 8;
    const uint64_t record_start =
        header_length + (m.record - 1) * 24;  // 24-byte records
    EXPECT_GE(m.offset, record_start);
    EXPECT_LT(m.offset, record_start + 24);
    if (m.kind == MendKind::kFlag) {
      EXPECT_EQ(m.offset, record_start);
      EXPECT_EQ(m.field, "");
    } else {
      EXPECT_EQ(m.kind, MendKind::kField);
      EXPECT_FALSE(m.field.empty());
    }
    for (size_t i = 0; i < m.written.size(); ++i) covered[m.offset + i] = 1;
    const std::string* after = mends.RecordAfter(m.record);
    ASSERT_NE(after, nullptr) << "record " << m.record;
    EXPECT_EQ(*after, s.after.substr(record_start, 24));
  }
  for (size_t i = 0; i < s.before.size(); ++i) {
    if (s.before[i] != s.after[i]) EXPECT_TRUE(covered[i]) << "byte " << i;
  }
}

TEST_P(ScanMends, FieldMendsNameTheirFieldAndType) {
  MendList mends;
  Scan(DamagedImage(15), GetParam(), mends);
  std::vector<std::tuple<uint64_t, std::string, uint8_t>> got;
  for (const RecordMend& m : mends.record_mends())
    got.emplace_back(m.record, m.field, m.field_type);
  using T = std::tuple<uint64_t, std::string, uint8_t>;
  EXPECT_EQ(got, (std::vector<T>{{3, "MIN", 'N'},
                                 {5, "GDATE", 'D'},
                                 {6, "MIN", 'N'},
                                 {7, "", 0},
                                 {9, "MIN", 'N'},
                                 {10, "GDATE", 'D'},
                                 {11, "GEORAE", 'C'},
                                 {12, "MIN", 'N'},
                                 {14, "", 0},
                                 {15, "GDATE", 'D'},
                                 {15, "MIN", 'N'}}));
  ASSERT_EQ(mends.fields().size(), 3u);
  EXPECT_EQ(mends.fields()[1].name, "GEORAE");
  EXPECT_EQ(mends.fields()[1].offset, 9u);
  EXPECT_EQ(mends.fields()[2].width, 5u);
}

// A record that held nothing is one mend of its own: the whole record's bytes
// as they were and as written (the deletion flag and the neutral values), in
// record order among the field mends.
TEST_P(ScanMends, AnEmptiedRecordIsOneMendWithItsWholeBytes) {
  std::vector<std::string> records;
  for (int i = 1; i <= 30; ++i) {
    records.push_back(
        i % 10 == 4 ? std::string(24, '\0')
                    : Record(' ', "20230228", "r", i == 6 ? "1x" : "   12"));
  }
  const std::string image = DbfImage(kFields, records);
  MendList mends;
  const Scanned s = Scan(image, GetParam(), mends);
  EXPECT_EQ(s.counts.records_emptied, 3);
  std::vector<std::pair<uint64_t, MendKind>> got;
  for (const RecordMend& m : mends.record_mends()) {
    got.emplace_back(m.record, m.kind);
    EXPECT_EQ(s.before.substr(m.offset, m.before.size()), m.before);
    EXPECT_EQ(s.after.substr(m.offset, m.written.size()), m.written);
    if (m.kind != MendKind::kJunkRecord) continue;
    EXPECT_EQ(m.before, std::string(24, '\0'));
    EXPECT_EQ(m.written, Record('*', "        ", "???", "   -1"));
  }
  using P = std::pair<uint64_t, MendKind>;
  EXPECT_EQ(got, (std::vector<P>{{4, MendKind::kJunkRecord},
                                 {6, MendKind::kField},
                                 {14, MendKind::kJunkRecord},
                                 {24, MendKind::kJunkRecord}}));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ScanMends, ::testing::Values(4 << 20, 1));

// A file system whose files refuse every write after the first `allowed`.
class WritesRefusedAfter : public platform::ForwardingFileSystem {
 public:
  explicit WritesRefusedAfter(int allowed) : allowed_(allowed) {}
  Result<std::unique_ptr<platform::File>> Open(const std::string& path,
                                               platform::Access access,
                                               platform::Share share) override {
    auto file = ForwardingFileSystem::Open(path, access, share);
    if (!file.ok()) return file.status();
    return std::unique_ptr<platform::File>(
        std::make_unique<Refusing>(std::move(*file), allowed_));
  }

 private:
  class Refusing : public platform::ForwardingFile {
   public:
    Refusing(std::unique_ptr<platform::File> inner, int& allowed)
        : ForwardingFile(std::move(inner)), allowed_(allowed) {}
    Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
      if (allowed_-- <= 0) return Status::IOError("disk full");
      return ForwardingFile::WriteAt(offset, buf, n);
    }

   private:
    int& allowed_;
  };
  int allowed_;
};

// A write that fails ends the scan with its error; what is listed is exactly
// what was written before it.
TEST(ScanMendsOnFailure, OnlyWrittenMendsAreListed) {
  TempDir dir;
  const std::string path = dir.File("main.dbf");
  const std::string image = DamagedImage(40);
  WriteFile(path, image);
  WritesRefusedAfter fs(4);
  MendList mends;
  ScanOptions o;
  o.convention.separator = '.';
  o.convention.order = DateConvention::Order::kYearMonthDay;
  o.current_year = 2026;
  o.mends = &mends;
  RecordingGauge gauge;
  auto counts = ScanAndRepair(fs, path, testing::EnginePlan(image), gauge, o);
  ASSERT_FALSE(counts.ok());
  const std::string after = ReadFile(path);
  ASSERT_EQ(mends.record_mends().size(), 4u);
  size_t changed = 0;
  for (size_t i = 0; i < image.size(); ++i) changed += image[i] != after[i];
  size_t listed = 0;
  for (const RecordMend& m : mends.record_mends()) {
    EXPECT_EQ(after.substr(m.offset, m.written.size()), m.written);
    for (size_t i = 0; i < m.written.size(); ++i)
      listed += image[m.offset + i] != after[m.offset + i];
  }
  EXPECT_EQ(listed, changed);
}

TEST(MendListBound, KeepsTheFirstMendsInRecordOrderOnEitherThreadCount) {
  for (size_t block_bytes : {size_t(4) << 20, size_t(1)}) {
    MendList all, few(5);
    const Scanned s = Scan(DamagedImage(200), block_bytes, all);
    Scan(DamagedImage(200), block_bytes, few);
    ASSERT_EQ(few.record_mends().size(), 5u);
    EXPECT_EQ(few.record_mend_total(), all.record_mend_total());
    EXPECT_EQ(few.record_mends_not_kept(), all.record_mend_total() - 5);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(few.record_mends()[i].offset, all.record_mends()[i].offset);
      EXPECT_NE(few.RecordAfter(few.record_mends()[i].record), nullptr);
    }
    // Records past the kept mends keep no bytes.
    EXPECT_EQ(few.RecordAfter(all.record_mends().back().record), nullptr);
  }
}

TEST(MendListBound, MergeOrdersByRecordAndCountsWhatItDrops) {
  auto mend = [](uint64_t record) {
    return RecordMend{MendKind::kFlag, record, record * 10, "", 0, "x", " "};
  };
  MendList a(3), b(3);
  for (uint64_t r : {1, 4, 5, 8}) a.AddRecordMend(mend(r));
  for (uint64_t r : {2, 3, 9}) b.AddRecordMend(mend(r));
  b.SetRecordAfter(9, "nine");
  a.Merge(std::move(b));
  std::vector<uint64_t> kept;
  for (const RecordMend& m : a.record_mends()) kept.push_back(m.record);
  EXPECT_EQ(kept, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(a.record_mend_total(), 7u);
  EXPECT_EQ(a.RecordAfter(9), nullptr);
}

TEST(MendListBound, EmptyOnlyWithoutLedgerMends) {
  MendList list;
  list.AddIndexRebuilt({"main.cdx", {"GDATE"}});
  list.AddAuxTable({"georae.dbf", 3});
  EXPECT_TRUE(list.empty());
  list.SetHeaderBytes("ab", "ab");
  EXPECT_TRUE(list.empty());
  list.SetHeaderBytes("ab", "ac");
  EXPECT_FALSE(list.empty());
  MendList records;
  records.AddRecordMend({MendKind::kFlag, 1, 100, "", 0, "x", " "});
  EXPECT_FALSE(records.empty());
}

}  // namespace
}  // namespace pamiro::repair
