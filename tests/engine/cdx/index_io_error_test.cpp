// Failures of the file under an index keep their kind on the way up: a page
// that cannot be read or written is an I/O error for the caller, never taken
// for damage. Inserts gathered in memory that fail to go in are reported by
// the call that puts them in.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/cdx/cdx_test_util.h"
#include "engine/cdx/key_codec.h"
#include "engine/cdx/page_error.h"
#include "platform/forwarding_file_system.h"
#include "support/wrapping_file_system.h"

namespace pamiro::cdx::testing {
namespace {

// Files whose reads of the bytes from `unreadable_from` on, or whose writes,
// fail while the test says so.
class FaultyFileSystem : public pamiro::testing::WrappingFileSystem {
 public:
  static constexpr uint64_t kNever = UINT64_MAX;
  uint64_t unreadable_from = kNever;
  bool writes_fail = false;

 private:
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file,
                                       bool) override {
    return std::make_unique<FaultyFile>(std::move(file), this);
  }

  class FaultyFile : public platform::ForwardingFile {
   public:
    FaultyFile(std::unique_ptr<platform::File> file, FaultyFileSystem* faults)
        : ForwardingFile(std::move(file)), faults_(faults) {}
    Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
      if (offset + n > faults_->unreadable_from) {
        *got = 0;
        return Status::IOError(path() + ": read failed");
      }
      return ForwardingFile::ReadAt(offset, buf, n, got);
    }
    Status WriteAt(uint64_t offset, const void* buf, size_t n) override {
      if (faults_->writes_fail) return Status::IOError(path() + ": disk full");
      return ForwardingFile::WriteAt(offset, buf, n);
    }

   private:
    FaultyFileSystem* faults_;
  };
};

constexpr int64_t kFirstDay = 2451545;  // 2000-01-01
constexpr int kDays = 4000;

// The date key of day i after kFirstDay. Its low bytes are zero, which a
// date tag's leaves leave out.
std::string Day(int i) { return EncodeDateKey(kFirstDay + i); }

// An index with one date tag "D" holding every even day of kDays, record
// number i + 1 for day i: far more pages than a small cache holds.
void BuildDateIndex(const std::string& path) {
  auto index = IndexFile::Create(platform::FileSystem::Default(), path);
  ASSERT_TRUE(index.ok()) << index.status().ToString();
  auto b = (*index)->StartTag({"D", "day", "", 8, false, false}, KeyType::kDate,
                              kDays);
  ASSERT_TRUE(b.ok()) << b.status().ToString();
  for (int i = 0; i < kDays; i += 2) ASSERT_TRUE((*b)->Add(Day(i), i + 1).ok());
  ASSERT_TRUE((*b)->Finish().ok());
  ASSERT_TRUE((*index)->Flush().ok());
}

// Opens `path` through `fs` with the smallest page cache, so that the
// operations below must go to the file for most pages.
std::unique_ptr<IndexFile> OpenSmall(FaultyFileSystem& fs,
                                     const std::string& path, bool gather) {
  IndexOptions options;
  options.cache_pages = 8;
  options.gather_inserts = gather;
  auto index = IndexFile::Open(fs, path, options);
  EXPECT_TRUE(index.ok()) << index.status().ToString();
  if (!index.ok()) return nullptr;
  EXPECT_TRUE((*index)->SetKeyType(1, KeyType::kDate).ok());
  return std::move(*index);
}

class IndexIoErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildDateIndex(path_); }
  pamiro::testing::TempDir dir_;
  const std::string path_ = dir_.File("days.cdx");
  FaultyFileSystem fs_;
};

// The directory lies in the first three pages; the tag's header after them.
TEST_F(IndexIoErrorTest, UnreadableTagHeaderFailsTheOpenAsIoError) {
  fs_.unreadable_from = 3 * kPageSize;
  auto index = IndexFile::Open(fs_, path_);
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.status().code(), Status::Code::kIOError)
      << index.status().ToString();
  EXPECT_NE(index.status().message().find(path_), std::string::npos)
      << index.status().ToString();
}

// Each way into the tree, once the file can no longer be read.
struct TreeUse {
  const char* name;
  bool gather;
  std::function<Status(IndexFile&)> run;  // the first failure, or OK
};

const TreeUse kTreeUses[] = {
    {"Walk", false,
     [](IndexFile& index) {
       std::vector<Entry> entries;
       return ReadTag(index, 1, &entries);
     }},
    {"Seek", false,
     [](IndexFile& index) {
       auto cursor = index.NewCursor(1);
       for (int i = 0; i < kDays; i += 97) {
         Status s = cursor->Seek(Day(i));
         if (!s.ok()) return s;
       }
       return Status::OK();
     }},
    {"Insert", false,
     [](IndexFile& index) {
       for (int i = 1; i < kDays; i += 97) {
         Status s = index.Insert(1, Day(i), i + 1);
         if (!s.ok()) return s;
       }
       return Status::OK();
     }},
    {"GatheredInsertThenFlush", true,
     [](IndexFile& index) {
       for (int i = 1; i < kDays; i += 97) {
         Status s = index.Insert(1, Day(i), i + 1);
         if (!s.ok()) return s;
       }
       return index.Flush();
     }},
    {"Delete", false,
     [](IndexFile& index) {
       for (int i = 0; i < kDays; i += 98) {
         Status s = index.Delete(1, Day(i), i + 1);
         if (!s.ok()) return s;
       }
       return Status::OK();
     }},
};

class TreeReadFailureTest : public IndexIoErrorTest,
                            public ::testing::WithParamInterface<TreeUse> {};

TEST_P(TreeReadFailureTest, ReachesTheCallerAsIoError) {
  auto index = OpenSmall(fs_, path_, GetParam().gather);
  ASSERT_TRUE(index);
  fs_.unreadable_from = 0;
  Status s = GetParam().run(*index);
  EXPECT_EQ(s.code(), Status::Code::kIOError) << s.ToString();
  fs_.unreadable_from = FaultyFileSystem::kNever;
}

INSTANTIATE_TEST_SUITE_P(Uses, TreeReadFailureTest,
                         ::testing::ValuesIn(kTreeUses), [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Setting the key type puts the gathered inserts in first; when they fail,
// the caller hears of it, and the pad byte of the type holds all the same.
TEST_F(IndexIoErrorTest, SetKeyTypeReportsGatheredInsertsThatFail) {
  for (bool reads_fail : {true, false}) {
    SCOPED_TRACE(reads_fail ? "reads fail" : "writes fail");
    BuildDateIndex(path_);
    IndexOptions options;
    options.cache_pages = 8;
    auto index = IndexFile::Open(fs_, path_, options);
    ASSERT_TRUE(index.ok()) << index.status().ToString();
    for (int i = 1; i < kDays; i += 20)
      ASSERT_TRUE((*index)->Insert(1, Day(i), i + 1).ok());
    if (reads_fail) {
      fs_.unreadable_from = 0;
    } else {
      fs_.writes_fail = true;
    }
    Status s = (*index)->SetKeyType(1, KeyType::kDate);
    fs_.unreadable_from = FaultyFileSystem::kNever;
    fs_.writes_fail = false;
    EXPECT_EQ(s.code(), Status::Code::kIOError) << s.ToString();
    // Read with a blank pad, the first key would end in blanks.
    auto cursor = (*index)->NewCursor(1);
    ASSERT_TRUE(cursor->First().ok());
    ASSERT_TRUE(cursor->valid());
    EXPECT_EQ(ToHex(cursor->key()), ToHex(Day(0)));
  }
}

TEST_F(IndexIoErrorTest, SetKeyTypeRefusesAMissingTag) {
  auto index = IndexFile::Open(fs_, path_);
  ASSERT_TRUE(index.ok());
  EXPECT_EQ((*index)->SetKeyType(2, KeyType::kDate).code(),
            Status::Code::kInvalidArgument);
}

// A page named in an error leaves the error's kind as it was.
TEST(PageErrorTest, NamingThePageKeepsTheKind) {
  for (const Status& s : {Status::IOError("read failed"),
                          Status::InUse("locked"), Status::Corruption("bad")}) {
    const Status named = AtPage(s, 1536);
    EXPECT_EQ(named.code(), s.code());
    EXPECT_EQ(named.message(), s.message() + " (page at 1536)");
  }
  EXPECT_TRUE(AtPage(Status::OK(), 1536).ok());
  EXPECT_EQ(CorruptPage("index node: bad", 512).ToString(),
            Status::Corruption("index node: bad (page at 512)").ToString());
}

}  // namespace
}  // namespace pamiro::cdx::testing
