// Damaged index files: pointers outside the file, loops in the sibling chain
// or between parent and child, counts that do not fit a page, truncation. Each
// must give a Corruption status; none may crash, hang or read out of bounds.
// A seeded byte-flipping pass over every reference file checks the same.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/cdx/cdx_test_util.h"
#include "engine/cdx/page_cache.h"
#include "platform/file_system.h"
#include "support/byte_patch.h"

namespace pamiro::cdx::testing {
namespace {

// Opens the image and walks every tag both ways and with a few seeks. Returns
// the first failure, or OK.
Status OpenAndWalk(const std::string& image, const std::string& path) {
  pamiro::testing::WriteFile(path, image);
  auto index = IndexFile::Open(platform::FileSystem::Default(), path);
  if (!index.ok()) return index.status();
  for (int n = 1; n <= (*index)->tag_count(); ++n) {
    auto cursor = (*index)->NewCursor(n);
    Status s;
    for (s = cursor->First(); s.ok() && cursor->valid(); s = cursor->Next()) {
    }
    if (!s.ok()) return s;
    for (s = cursor->Last(); s.ok() && cursor->valid(); s = cursor->Prev()) {
    }
    if (!s.ok()) return s;
    for (const char* key : {"", "A", "\x80", "20240101", "\xb0\xa1"}) {
      s = cursor->Seek(key);
      if (!s.ok()) return s;
    }
  }
  return Status::OK();
}

using pamiro::testing::PutBE32;
using pamiro::testing::PutLE32;

// ledger-small.cdx: GDATE header 0x600, root 0xE00 (interior over leaves
// 0xA00, 0xC00, 0x1000); interior entries are 16 bytes with the child last.
struct Damage {
  const char* name;
  std::function<void(std::string*)> apply;
};

const Damage kDamages[] = {
    {"RootOutsideFile", [](std::string* f) { PutLE32(f, 0x600, 0x100000); }},
    {"RootNotPageAligned", [](std::string* f) { PutLE32(f, 0x600, 0xE01); }},
    {"DirectoryPointsOutside",
     [](std::string* f) {
       (*f)[0x418] = char(0xff);
       (*f)[0x419] = char(0xff);
     }},
    {"ChildOutsideFile",
     [](std::string* f) { PutBE32(f, 0xE00 + 12 + 12, 0x7FFFFE00); }},
    {"ChildIsItsParent",
     [](std::string* f) { PutBE32(f, 0xE00 + 12 + 12, 0xE00); }},
    {"SiblingLoop", [](std::string* f) { PutLE32(f, 0xC00 + 8, 0xA00); }},
    {"SiblingOutsideFile",
     [](std::string* f) { PutLE32(f, 0xA00 + 8, 0x12345600); }},
    {"LeafCountTooLarge",
     [](std::string* f) {
       (*f)[0xA00 + 2] = char(0xff);
       (*f)[0xA00 + 3] = 0x7f;
     }},
    {"InteriorCountTooLarge", [](std::string* f) { (*f)[0xE00 + 2] = 40; }},
    {"LeafWidthsInconsistent", [](std::string* f) { (*f)[0xA00 + 23] = 9; }},
    {"LeafDupCountTooLarge",
     [](std::string* f) { (*f)[0xA00 + 24 + 3 * 5 + 2] = char(0xff); }},
    {"TagHeaderKeyLength",
     [](std::string* f) {
       (*f)[0x600 + 12] = char(0xff);
       (*f)[0x600 + 13] = 0x7f;
     }},
    {"ExpressionPoolOverrun",
     [](std::string* f) {
       (*f)[0x600 + 510] = char(0xff);
       (*f)[0x600 + 511] = 0x7f;
     }},
    {"Truncated", [](std::string* f) { f->resize(0x1000 + 100); }},
    {"TruncatedToHeader", [](std::string* f) { f->resize(700); }},
};

class DamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamageTest, ReportsCorruption) {
  std::string image =
      pamiro::testing::ReadFile(FixturePath("xbase/ledger-small.cdx"));
  ASSERT_EQ(DecodeLE32(reinterpret_cast<const uint8_t*>(image.data()) + 0x600),
            0xE00u);
  GetParam().apply(&image);
  pamiro::testing::TempDir dir;
  Status s = OpenAndWalk(image, dir.File("damaged.cdx"));
  EXPECT_TRUE(s.IsCorruption()) << s.ToString();
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

TEST(DamageTest, InsertIntoDamagedTreeFailsCleanly) {
  std::string image =
      pamiro::testing::ReadFile(FixturePath("xbase/ledger-small.cdx"));
  PutBE32(&image, 0xE00 + 12 + 12,
          0xE00);  // GDATE's first child is the root itself
  pamiro::testing::TempDir dir;
  for (bool gather : {false, true}) {
    pamiro::testing::WriteFile(dir.File("x.cdx"), image);
    IndexOptions options;
    options.gather_inserts = gather;
    auto index = IndexFile::Open(platform::FileSystem::Default(),
                                 dir.File("x.cdx"), options);
    ASSERT_TRUE(index.ok());
    ASSERT_TRUE((*index)->SetKeyType(1, KeyType::kDate).ok());
    // A gathered insert meets the damage when it goes in: at the latest on
    // Flush(), which reports it.
    Status s = (*index)->Insert(1, std::string(8, '\0'), 1);
    if (gather && s.ok()) s = (*index)->Flush();
    EXPECT_TRUE(s.IsCorruption()) << gather << " " << s.ToString();
  }
}

// Flips a few random bytes of each reference file, many times over.
TEST(DamageTest, RandomByteFlipsNeverCrashOrHang) {
  const char* files[] = {"xbase/ledger-small.cdx", "xbase/ledger-inc.cdx",
                         "xbase/keys.cdx", "xbase/wide.cdx",
                         "xbase/georae.cdx"};
  pamiro::testing::TempDir dir;
  std::mt19937 rng(20240229);
  int corrupt = 0, total = 0;
  for (const char* file : files) {
    const std::string original = pamiro::testing::ReadFile(FixturePath(file));
    for (int round = 0; round < 150; ++round) {
      std::string image = original;
      int flips = 1 + rng() % 6;
      for (int i = 0; i < flips; ++i) {
        // Most flips hit structure: page headers, entries and the directory.
        size_t at = rng() % 2
                        ? rng() % image.size()
                        : (rng() % (image.size() / 512)) * 512 + rng() % 32;
        image[at] = char(image[at] ^ (1 << (rng() % 8)));
      }
      Status s = OpenAndWalk(image, dir.File("fuzz.cdx"));
      ++total;
      if (!s.ok()) {
        ++corrupt;
        EXPECT_TRUE(s.IsCorruption())
            << file << " round " << round << ": " << s.ToString();
      }
    }
  }
  // The flips must reach the checks, not only key bytes.
  EXPECT_GT(corrupt, total / 10);
}

std::string TenByteKey(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%08d", i);
  return std::string(b, 10);
}

// A 3000-key tag whose free list has its head at `free_head` (0: empty).
std::string IndexWithFreeListHead(const std::string& path, uint32_t free_head) {
  const TagInfo info{"T", "k", "", 10, false, false};
  {
    auto index = IndexFile::Create(platform::FileSystem::Default(), path);
    EXPECT_TRUE(index.ok());
    auto b = (*index)->StartTag(info, KeyType::kCharacter, 3000);
    for (int i = 0; i < 3000; ++i)
      EXPECT_TRUE((*b)->Add(TenByteKey(2 * i), i + 1).ok());
    EXPECT_TRUE((*b)->Finish().ok());
    EXPECT_TRUE((*index)->Flush().ok());
  }
  std::string image = pamiro::testing::ReadFile(path);
  PutLE32(&image, 4, free_head);
  return image;
}

// The same with a free list whose head points past the file.
std::string IndexWithDamagedFreeList(const std::string& path) {
  return IndexWithFreeListHead(path, 0x7FFFFE00);
}

// An index whose free list is damaged is refused every change, gathered or
// not, before any byte is written: the tag still reads and seeks, and the
// file stays as it was.
TEST(DamageTest, AFreeListPastTheEndRefusesChangesButReads) {
  pamiro::testing::TempDir dir;
  const std::string path = dir.File("p.cdx");
  const std::string image = IndexWithDamagedFreeList(path);
  for (bool gather : {false, true}) {
    SCOPED_TRACE(gather ? "gathered" : "one by one");
    pamiro::testing::WriteFile(path, image);
    {
      IndexOptions options;
      options.gather_inserts = gather;
      auto index =
          IndexFile::Open(platform::FileSystem::Default(), path, options);
      ASSERT_TRUE(index.ok());
      EXPECT_TRUE((*index)->Insert(1, TenByteKey(1001), 9000).IsCorruption());
      EXPECT_TRUE((*index)->Delete(1, TenByteKey(4000), 2001).IsCorruption());
      auto cursor = (*index)->NewCursor(1);
      EXPECT_TRUE(cursor->First().ok());
      ASSERT_TRUE(cursor->Seek(TenByteKey(4000)).ok());
      ASSERT_TRUE(cursor->valid());
      EXPECT_EQ(cursor->key(), TenByteKey(4000));
      auto rebuilt = (*index)->StartTag({"T", "k", "", 10, false, false},
                                        KeyType::kCharacter, 1);
      EXPECT_TRUE(rebuilt.status().IsCorruption())
          << rebuilt.status().ToString();
      EXPECT_TRUE((*index)->Flush().ok());
    }
    EXPECT_EQ(pamiro::testing::ReadFile(path), image);
  }
}

// Free lists that would hand one page out twice: each is found before the
// first change, which is refused, and the file is left as it was. Without the
// check the inserts below split leaves into the same page.
struct FreeListDamage {
  const char* name;
  // Offsets of the list after the head, given the first spare page's
  // offset; the head names the first spare page.
  std::function<std::vector<uint32_t>(uint32_t spare, uint32_t root)> links;
};

const FreeListDamage kFreeListDamages[] = {
    {"PageNamesItself",
     [](uint32_t spare, uint32_t) { return std::vector<uint32_t>{spare}; }},
    {"TwoPagesNameEachOther",
     [](uint32_t spare, uint32_t) {
       return std::vector<uint32_t>{spare + kPageSize, spare};
     }},
    {"LaterPageNamesTheFirst",
     [](uint32_t spare, uint32_t) {
       return std::vector<uint32_t>{spare + kPageSize, spare + 2 * kPageSize,
                                    spare};
     }},
    {"PageInUseIsListed",
     [](uint32_t, uint32_t root) { return std::vector<uint32_t>{root}; }},
    {"DirectoryHeaderIsListed",
     [](uint32_t, uint32_t) { return std::vector<uint32_t>{kPageSize}; }},
};

class FreeListDamageTest : public ::testing::TestWithParam<FreeListDamage> {};

TEST_P(FreeListDamageTest, ChangesAreRefusedAndNothingIsWritten) {
  pamiro::testing::TempDir dir;
  const std::string path = dir.File("f.cdx");
  std::string image = IndexWithDamagedFreeList(path);
  const uint32_t root =
      DecodeLE32(reinterpret_cast<const uint8_t*>(image.data()) + 0x600);
  // Spare pages chained as the case says: page i names links[i] as the next.
  const uint32_t spare = uint32_t(image.size());
  const std::vector<uint32_t> links = GetParam().links(spare, root);
  image.resize(image.size() + links.size() * kPageSize, '\0');
  for (size_t i = 0; i < links.size(); ++i)
    PutLE32(&image, spare + i * kPageSize, links[i]);
  PutLE32(&image, 4, spare);
  pamiro::testing::WriteFile(path, image);
  {
    auto index = IndexFile::Open(platform::FileSystem::Default(), path);
    ASSERT_TRUE(index.ok()) << index.status().ToString();
    Status s;
    for (int i = 0; i < 400 && s.ok(); ++i)
      s = (*index)->Insert(1, TenByteKey(2 * i + 1), 5000 + i);
    EXPECT_TRUE(s.IsCorruption()) << s.ToString();
    EXPECT_TRUE((*index)->Flush().ok());
  }
  EXPECT_EQ(pamiro::testing::ReadFile(path), image);
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeListDamageTest,
                         ::testing::ValuesIn(kFreeListDamages),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// A sound free list is used: pages freed by a dropped tag are taken again
// when the tag is built anew, and the file does not grow.
TEST(DamageTest, ASoundFreeListIsReused) {
  pamiro::testing::TempDir dir;
  const std::string path = dir.File("s.cdx");
  const std::string image = IndexWithFreeListHead(path, 0);
  pamiro::testing::WriteFile(path, image);
  auto index = IndexFile::Open(platform::FileSystem::Default(), path);
  ASSERT_TRUE(index.ok());
  for (int round = 0; round < 2; ++round) {
    auto b = (*index)->StartTag({"T", "k", "", 10, false, false},
                                KeyType::kCharacter, 3000);
    ASSERT_TRUE(b.ok()) << b.status().ToString();
    for (int i = 0; i < 3000; ++i)
      ASSERT_TRUE((*b)->Add(TenByteKey(2 * i), i + 1).ok());
    ASSERT_TRUE((*b)->Finish().ok());
    ASSERT_TRUE((*index)->Flush().ok());
  }
  index->reset();
  // Each build took the pages the one before freed; only its header, which
  // always goes at the end, made the file grow.
  EXPECT_LE(pamiro::testing::ReadFile(path).size(),
            image.size() + 2 * 2 * kPageSize);
  auto again = IndexFile::Open(platform::FileSystem::Default(), path);
  ASSERT_TRUE(again.ok());
  std::vector<Entry> entries;
  ASSERT_TRUE(ReadTag(**again, 1, &entries).ok());
  EXPECT_EQ(entries.size(), 3000u);
  EXPECT_TRUE((*again)->Insert(1, TenByteKey(1), 4000).ok());
}

// A file whose page 5 cannot be read.
class BadSectorFile : public platform::File {
 public:
  Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    constexpr uint64_t kBad = 5 * kPageSize;
    if (offset <= kBad && kBad < offset + n) {
      *got = size_t(kBad - offset);
      return Status::IOError("unreadable page");
    }
    std::memset(buf, 0x11, n);
    *got = n;
    return Status::OK();
  }
  Status WriteAt(uint64_t, const void*, size_t) override {
    return Status::OK();
  }
  Status Truncate(uint64_t) override { return Status::OK(); }
  Result<uint64_t> Size() override { return uint64_t(64 * kPageSize); }
  Status Sync() override { return Status::OK(); }
  const std::string& path() const override { return path_; }

 private:
  std::string path_ = "bad.cdx";
};

// Pages read together on a miss: one that fails spoils only itself.
TEST(DamageTest, AnUnreadablePageSpoilsOnlyItself) {
  BadSectorFile file;
  PageCache cache(&file, 64 * kPageSize, 1024);
  auto page4 = cache.Peek(4 * kPageSize);
  ASSERT_TRUE(page4.ok()) << page4.status().ToString();
  EXPECT_EQ((*page4)[0], 0x11);
  EXPECT_EQ(cache.Peek(5 * kPageSize).status().code(), Status::Code::kIOError);
  EXPECT_TRUE(cache.Peek(6 * kPageSize).ok());
}

// The hook a table uses to write its buffered records runs before any index
// page is written, and its failure stops the write.
TEST(DamageTest, PagesAreWrittenOnlyAfterTheHookSucceeds) {
  pamiro::testing::TempDir dir;
  const std::string path = dir.File("h.cdx");
  IndexWithDamagedFreeList(path);  // any tag will do; the free list is not used
  pamiro::testing::WriteFile(path, pamiro::testing::ReadFile(path));
  const std::string before = pamiro::testing::ReadFile(path);
  for (bool hook_fails : {true, false}) {
    SCOPED_TRACE(hook_fails ? "hook fails" : "hook succeeds");
    int calls = 0;
    bool file_untouched_at_call = false;
    IndexOptions options;
    options.gather_inserts = false;
    options.before_write = [&] {
      ++calls;
      file_untouched_at_call = pamiro::testing::ReadFile(path) == before;
      return hook_fails ? Status::IOError("records not written") : Status::OK();
    };
    auto index =
        IndexFile::Open(platform::FileSystem::Default(), path, options);
    ASSERT_TRUE(index.ok());
    ASSERT_TRUE((*index)->Insert(1, TenByteKey(7), 4000).ok());
    const Status flushed = (*index)->Flush();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(file_untouched_at_call);
    if (hook_fails) {
      EXPECT_EQ(flushed.ToString(),
                Status::IOError("records not written").ToString());
      EXPECT_EQ(pamiro::testing::ReadFile(path), before);
      options.before_write = nullptr;
    } else {
      EXPECT_TRUE(flushed.ok());
      EXPECT_NE(pamiro::testing::ReadFile(path), before);
    }
    index->reset();
    pamiro::testing::WriteFile(path, before);
  }
}

// Inserting entries a tag already holds changes nothing: no page is written,
// so nothing even asks to write.
TEST(DamageTest, InsertingPresentEntriesWritesNothing) {
  pamiro::testing::TempDir dir;
  const std::string path = dir.File("r.cdx");
  pamiro::testing::WriteFile(path, IndexWithFreeListHead(path, 0));
  const std::string before = pamiro::testing::ReadFile(path);
  for (bool gather : {false, true}) {
    SCOPED_TRACE(gather ? "gathered" : "one by one");
    int writes = 0;
    IndexOptions options;
    options.gather_inserts = gather;
    options.before_write = [&] {
      ++writes;
      return Status::OK();
    };
    auto index =
        IndexFile::Open(platform::FileSystem::Default(), path, options);
    ASSERT_TRUE(index.ok());
    for (int i = 0; i < 3000; i += 7)
      ASSERT_TRUE((*index)->Insert(1, TenByteKey(2 * i), i + 1).ok());
    EXPECT_TRUE((*index)->Flush().ok());
    EXPECT_EQ(writes, 0);
  }
  EXPECT_EQ(pamiro::testing::ReadFile(path), before);
}

}  // namespace
}  // namespace pamiro::cdx::testing
