// Tags built on another thread while the table is walked: the index file ends
// byte for byte as when the same tags are built one after the other, the walk
// sees every record once in the same order whatever is written meanwhile, and
// anything that would change the records first waits for the builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/dbf/dbf_file.h"
#include "engine/table/work_area.h"
#include "platform/forwarding_file_system.h"
#include "support/temp_dir.h"
#include "support/wrapping_file_system.h"

namespace pamiro::engine {
namespace {

using testing::TempDir;

constexpr int kRecords = 40'000;

struct TagDef {
  const char* name;
  const char* expr;
};
constexpr TagDef kFirst = {"d", "d"};
constexpr TagDef kBeside[] = {
    {"kd", "k+dtos(d)"}, {"nk", "n+k+dtos(d)"}, {"k", "k"}};

// Fields D (date), K (C 6) and N (C 10); dates at random, keys from a few
// values, so every tag has runs of equal keys.
void WriteTable(platform::FileSystem& fs, const std::string& path) {
  ASSERT_TRUE(
      DbfFile::Create(
          fs, path,
          {{"D", 'D', 0, 8, 0}, {"K", 'C', 0, 6, 0}, {"N", 'C', 0, 10, 0}})
          .ok());
  auto wa = WorkArea::Open(fs, path);
  ASSERT_TRUE(wa.ok());
  std::mt19937 rng(5);
  const char* names[] = {"식비", "rent", "교통", "salary", "gift"};
  for (int i = 0; i < kRecords; ++i) {
    (*wa)->BeginAppend();
    char* rec = (*wa)->append_buffer();
    const std::string date = std::to_string(19900101 + 10000 * (rng() % 30) +
                                            100 * (rng() % 12) + rng() % 28);
    std::copy(date.begin(), date.end(), rec + 1);
    const std::string k = std::to_string(rng() % 50);
    std::copy(k.begin(), k.end(), rec + 9);
    const std::string n = names[rng() % 5];
    std::copy(n.begin(), n.end(), rec + 15);
    ASSERT_TRUE((*wa)->Post().ok());
  }
}

std::string Bytes(const std::string& path) {
  std::string out(std::filesystem::file_size(path), '\0');
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return "";
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  std::fclose(f);
  return out;
}

// The record numbers in the order of tag `name`.
std::vector<uint32_t> Walk(WorkArea& wa, const std::string& name) {
  std::vector<uint32_t> order;
  EXPECT_TRUE(wa.SetOrder(wa.OrderOfTag(name)).ok());
  EXPECT_TRUE(wa.GoTop().ok());
  while (!wa.eof() && wa.recno() != 0) {
    order.push_back(wa.recno());
    if (!wa.Skip().ok()) break;
  }
  return order;
}

class TagBuildBeside : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTable(fs_, at_once_);
    std::filesystem::copy_file(at_once_, beside_);
  }

  // The tags one after the other, as IndexTag builds them.
  static void IndexAll(WorkArea& wa) {
    ASSERT_TRUE(wa.IndexTag(kFirst.name, kFirst.expr, "", false, false).ok());
    for (const TagDef& t : kBeside)
      ASSERT_TRUE(wa.IndexTag(t.name, t.expr, "", false, false).ok());
  }
  void BuildAtOnce() {
    auto wa = WorkArea::Open(fs_, at_once_);
    ASSERT_TRUE(wa.ok());
    IndexAll(**wa);
  }

  TempDir dir_;
  platform::FileSystem& fs_ = platform::FileSystem::Default();
  std::string at_once_ = dir_.File("once.dbf");
  std::string beside_ = dir_.File("beside.dbf");
};

TEST_F(TagBuildBeside, AWalkMeanwhileEndsWithTheSameIndexFile) {
  BuildAtOnce();
  std::vector<uint32_t> expected_walk;
  {
    auto wa = WorkArea::Open(fs_, at_once_);
    ASSERT_TRUE(wa.ok());
    expected_walk = Walk(**wa, "d");
  }
  ASSERT_EQ(expected_walk.size(), size_t(kRecords));

  auto opened = WorkArea::Open(fs_, beside_);
  ASSERT_TRUE(opened.ok());
  WorkArea& wa = **opened;
  ASSERT_TRUE(wa.IndexTag(kFirst.name, kFirst.expr, "", false, false).ok());
  for (const TagDef& t : kBeside)
    ASSERT_TRUE(wa.StartTagBuild(t.name, t.expr, "", false, false).ok());
  EXPECT_TRUE(wa.tag_builds_pending());
  EXPECT_EQ(wa.tag_count(), 1);  // the others appear when written

  // The walk looks at the builds after every record: each is written once
  // its keys are ready, under the walk's feet.
  std::vector<uint32_t> walked;
  int seen_tag_counts = 0, last_count = wa.tag_count();
  ASSERT_TRUE(wa.SetOrder(wa.OrderOfTag("d")).ok());
  ASSERT_TRUE(wa.GoTop().ok());
  while (!wa.eof() && wa.recno() != 0) {
    walked.push_back(wa.recno());
    const std::string record = wa.record();
    // Mostly a look that writes what is ready; a third of the way, a wait
    // that writes them all, so some surely come in mid-walk.
    ASSERT_TRUE(wa.FinishTagBuilds(walked.size() == kRecords / 3).ok());
    if (wa.tag_count() != last_count) {
      ++seen_tag_counts;
      last_count = wa.tag_count();
      // Written meanwhile: the walk stays where it was.
      EXPECT_EQ(wa.recno(), walked.back());
      EXPECT_EQ(wa.record(), record);
      EXPECT_EQ(wa.TagName(wa.order()), "D");
    }
    ASSERT_TRUE(wa.Skip().ok());
  }
  ASSERT_TRUE(wa.FinishTagBuilds(true).ok());
  EXPECT_FALSE(wa.tag_builds_pending());
  EXPECT_EQ(wa.tag_count(), 4);
  EXPECT_TRUE(walked == expected_walk);
  EXPECT_GE(seen_tag_counts, 1);
  opened->reset();

  EXPECT_TRUE(Bytes(dir_.File("once.cdx")) == Bytes(dir_.File("beside.cdx")));
}

// A tag made again frees its old pages, and the new one's pages come from the
// free list rather than the end of the file; a new tag asked for twice is
// replaced by the second. Laid out beside the walk, the pages take the same
// places as at once.
TEST_F(TagBuildBeside, ATagMadeAgainTakesTheFreedPagesAsAtOnce) {
  BuildAtOnce();
  {
    auto wa = WorkArea::Open(fs_, at_once_);
    ASSERT_TRUE(wa.ok());
    ASSERT_TRUE((*wa)->IndexTag("kd", "n+dtos(d)", "", false, false).ok());
    ASSERT_TRUE((*wa)->IndexTag("k", "k", "", true, false).ok());  // unique
    // A new tag asked for twice: the second replaces the first.
    ASSERT_TRUE((*wa)->IndexTag("z", "k+n", "", false, false).ok());
    ASSERT_TRUE((*wa)->IndexTag("Z", "n", "", false, false).ok());
  }
  {
    auto wa = WorkArea::Open(fs_, beside_);
    ASSERT_TRUE(wa.ok());
    IndexAll(**wa);
    ASSERT_TRUE((*wa)->StartTagBuild("kd", "n+dtos(d)", "", false, false).ok());
    ASSERT_TRUE((*wa)->StartTagBuild("k", "k", "", true, false).ok());
    ASSERT_TRUE((*wa)->StartTagBuild("z", "k+n", "", false, false).ok());
    ASSERT_TRUE((*wa)->StartTagBuild("Z", "n", "", false, false).ok());
    ASSERT_TRUE((*wa)->FinishTagBuilds(true).ok());
    EXPECT_EQ((*wa)->tag_count(), 5);
    ASSERT_TRUE((*wa)->Flush().ok());
  }
  EXPECT_TRUE(Bytes(dir_.File("once.cdx")) == Bytes(dir_.File("beside.cdx")));
}

TEST_F(TagBuildBeside, ChangesAndClosingWaitForTheBuilds) {
  BuildAtOnce();
  struct Case {
    const char* what;
    std::function<void(WorkArea&)> act;
  } cases[] = {
      {"appending",
       [](WorkArea& wa) {
         wa.BeginAppend();
         std::string date = "20300101";
         std::copy(date.begin(), date.end(), wa.append_buffer() + 1);
         ASSERT_TRUE(wa.Post().ok());
       }},
      {"another tag at once",
       [](WorkArea& wa) {
         ASSERT_TRUE(wa.IndexTag("n", "n", "", false, false).ok());
       }},
      {"closing", [](WorkArea&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(beside_);
    std::filesystem::remove(dir_.File("beside.cdx"));
    std::filesystem::copy_file(at_once_, beside_);
    {
      auto wa = WorkArea::Open(fs_, beside_);
      ASSERT_TRUE(wa.ok());
      for (const TagDef& t : kBeside)
        ASSERT_TRUE(
            (*wa)->StartTagBuild(t.name, t.expr, "", false, false).ok());
      c.act(**wa);
      if (std::string(c.what) != "closing") {
        EXPECT_FALSE((*wa)->tag_builds_pending());
        EXPECT_GE((*wa)->tag_count(), 3);
      }
    }
    // Every tag is there and orders every record, the new one included.
    auto wa = WorkArea::Open(fs_, beside_);
    ASSERT_TRUE(wa.ok());
    for (const TagDef& t : kBeside) {
      std::vector<uint32_t> order = Walk(**wa, t.name);
      std::sort(order.begin(), order.end());
      EXPECT_EQ(order.size(), size_t((*wa)->record_count())) << t.name;
      EXPECT_TRUE(std::adjacent_find(order.begin(), order.end()) ==
                  order.end());
    }
  }
}

// Reads of the table's file fail once armed: the builds read it in chunks of
// about 1 MB on their own thread.
class FailingReads : public pamiro::testing::WrappingFileSystem {
 public:
  std::atomic<bool> armed = false;

 private:
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file,
                                       bool) override {
    return std::make_unique<File>(std::move(file), this);
  }

  class File : public platform::ForwardingFile {
   public:
    File(std::unique_ptr<platform::File> file, FailingReads* fs)
        : ForwardingFile(std::move(file)), fs_(fs) {}
    Status ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
      if (fs_->armed && n >= (size_t(256) << 10)) {
        *got = 0;
        return Status::IOError(path() + ": read failed");
      }
      return ForwardingFile::ReadAt(offset, buf, n, got);
    }

   private:
    FailingReads* fs_;
  };
};

TEST_F(TagBuildBeside, RefusalsComeAtOnceAndAFailedBuildDropsTheRest) {
  FailingReads faulty;
  auto opened = WorkArea::Open(faulty, beside_);
  ASSERT_TRUE(opened.ok());
  WorkArea& wa = **opened;
  ASSERT_TRUE(wa.IndexTag(kFirst.name, kFirst.expr, "", false, false).ok());
  for (const auto& [name, expr] :
       {std::pair{"", "k"}, {"bad name", "k"}, {"k", "k+"}, {"k", "nofield"}}) {
    SCOPED_TRACE(std::string(name) + " on " + expr);
    EXPECT_EQ(wa.StartTagBuild(name, expr, "", false, false).code(),
              Status::Code::kInvalidArgument);
    EXPECT_FALSE(wa.tag_builds_pending());
  }

  faulty.armed = true;
  for (const TagDef& t : kBeside)
    ASSERT_TRUE(wa.StartTagBuild(t.name, t.expr, "", false, false).ok());
  Status s = wa.FinishTagBuilds(true);
  EXPECT_EQ(s.code(), Status::Code::kIOError) << s.ToString();
  EXPECT_FALSE(wa.tag_builds_pending());
  EXPECT_EQ(wa.tag_count(), 1);
  // The table and its tag are as they were.
  faulty.armed = false;
  EXPECT_EQ(Walk(wa, "d").size(), size_t(kRecords));
}

}  // namespace
}  // namespace pamiro::engine
