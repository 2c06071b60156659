// A small table keeps the outcome of each seek. A kept outcome must put the
// work area exactly where the seek itself put it, and must be dropped as soon
// as an append, another filter, another order or another setting could change
// the answer.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/dbf/dbf_file.h"
#include "engine/settings/engine_settings.h"
#include "engine/table/seek_memo.h"
#include "engine/table/work_area.h"
#include "engine_test_util.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace pamiro::engine {
namespace {

using pamiro::testing::TempDir;
using testing::SettingsGuard;

// Appends to a table of field V (C, 6) and field T (C, 4) a record of those
// values, marked deleted when asked.
void AppendVT(WorkArea& wa, const std::string& v, const std::string& t,
              bool deleted = false) {
  wa.BeginAppend();
  std::string rec = wa.record();
  rec[0] = deleted ? '*' : ' ';
  rec.replace(1, v.size(), v);
  rec.replace(7, t.size(), t);
  std::copy(rec.begin(), rec.end(), wa.append_buffer());
  ASSERT_TRUE(wa.Post().ok());
}

// Where a seek left the work area.
struct Outcome {
  bool found;
  uint32_t recno;
  bool eof;
  std::string record;
  bool operator==(const Outcome&) const = default;
};

// Seeks `key` in `wa` and says where it landed.
Outcome SeekIn(WorkArea& wa, const std::string& key) {
  auto found = wa.Seek(key);
  EXPECT_TRUE(found.ok());
  return {found.ok() && *found, wa.recno(), wa.eof(), wa.record()};
}

// Field V (C, 6) and field T (C, 4); tags "v" on V and "t" on T.
class WorkAreaSeeks : public ::testing::Test {
 protected:
  SettingsGuard settings_;  // each test changes the settings
  void SetUp() override {
    path_ = dir_.File("memo.dbf");
    ASSERT_TRUE(
        DbfFile::Create(fs_, path_, {{"V", 'C', 0, 6, 0}, {"T", 'C', 0, 4, 0}})
            .ok());
    auto wa = WorkArea::Open(fs_, path_);
    ASSERT_TRUE(wa.ok());
    wa_ = std::move(*wa);
    for (const auto& [v, t] :
         std::vector<std::pair<std::string, std::string>>{{"pear", "x"},
                                                          {"apple", "y"},
                                                          {"fig", "x"},
                                                          {"apple", "x"},
                                                          {"plum", "y"}}) {
      Append(v, t);
    }
    ASSERT_TRUE(wa_->IndexTag("v", "v", "", false, false).ok());
    ASSERT_TRUE(wa_->IndexTag("t", "t", "", false, false).ok());
    ASSERT_TRUE(wa_->SetOrder(wa_->OrderOfTag("v")).ok());
  }
  void Append(const std::string& v, const std::string& t) {
    AppendVT(*wa_, v, t);
  }

  Outcome SeekOutcome(const std::string& key) { return SeekIn(*wa_, key); }

  TempDir dir_;
  platform::FileSystem& fs_ = platform::FileSystem::Default();
  std::string path_;
  std::unique_ptr<WorkArea> wa_;
};

TEST_F(WorkAreaSeeks, SeekingAgainLandsWhereTheFirstSeekLanded) {
  const char* filters[] = {"", "TRIM(t) == 'x'", "TRIM(t) == 'y'",
                           "TRIM(t) == 'z'"};
  const char* keys[] = {"apple", "pear", "fig", "p", "kiwi", "", "zzz"};
  for (bool hide_deleted : {false, true}) {
    Settings().deleted = hide_deleted;
    for (const char* filter : filters) {
      ASSERT_TRUE(wa_->SetFilter(filter).ok());
      std::vector<Outcome> first;
      for (const char* key : keys) first.push_back(SeekOutcome(key));
      // Moving about in between must not matter.
      ASSERT_TRUE(wa_->GoTop().ok());
      ASSERT_TRUE(wa_->Skip().ok());
      for (size_t i = std::size(keys); i-- > 0;) {
        SCOPED_TRACE(std::string("filter '") + filter + "' key '" + keys[i] +
                     "'");
        EXPECT_EQ(SeekOutcome(keys[i]), first[i]);
      }
    }
  }
  // What the first seeks found, spelled out for two of them: the first
  // "apple" in tag order is record 2; "kiwi" under no filter leaves the last
  // record in tag order ("plum", record 5) current at eof.
  ASSERT_TRUE(wa_->SetFilter("").ok());
  EXPECT_EQ(SeekOutcome("apple"), (Outcome{true, 2, false, " apple y   "}));
  const Outcome kiwi = SeekOutcome("kiwi");
  EXPECT_FALSE(kiwi.found);
  EXPECT_EQ(kiwi.recno, 5u);
  EXPECT_TRUE(kiwi.eof);
}

TEST_F(WorkAreaSeeks, AppendsFiltersOrdersAndSettingsChangeTheAnswer) {
  ASSERT_TRUE(wa_->SetFilter("TRIM(t) == 'y'").ok());
  EXPECT_FALSE(SeekOutcome("fig").found);
  Append("fig", "y");  // record 6
  Outcome fig = SeekOutcome("fig");
  EXPECT_TRUE(fig.found);
  EXPECT_EQ(fig.recno, 6u);

  ASSERT_TRUE(wa_->SetFilter("TRIM(t) == 'x'").ok());
  EXPECT_EQ(SeekOutcome("fig").recno, 3u);
  ASSERT_TRUE(wa_->SetFilter("TRIM(t) == 'z'").ok());
  EXPECT_FALSE(SeekOutcome("fig").found);
  ASSERT_TRUE(wa_->SetFilter("").ok());

  ASSERT_TRUE(wa_->SetOrder(wa_->OrderOfTag("t")).ok());
  EXPECT_FALSE(SeekOutcome("fig").found);
  fig = SeekOutcome("y");
  EXPECT_TRUE(fig.found);
  EXPECT_EQ(fig.recno, 2u);
  ASSERT_TRUE(wa_->SetOrder(wa_->OrderOfTag("v")).ok());

  // SET EXACT decides whether "pea" equals the stored "pear" under the filter.
  ASSERT_TRUE(wa_->SetFilter("TRIM(v) = 'pea'").ok());
  for (bool exact : {false, true, false}) {
    Settings().exact = exact;
    EXPECT_EQ(SeekOutcome("pear").found, !exact) << "exact " << exact;
  }
}

// The table itself, past several growths: every key kept is found with its
// own outcome, keys that differ only in their last byte or length stay apart,
// and nothing else is found.
TEST(SeekMemoTable, KeepsEveryKeyApartThroughGrowthAndClear) {
  SeekMemo memo;
  std::vector<std::string> keys = {"", std::string(1, '\0'),
                                   std::string(2, '\0')};
  for (int i = 0; i < 5000; ++i) {
    std::string k = "key" + std::to_string(i);
    keys.push_back(k);
    keys.push_back(k + std::string(20, ' '));  // a long key with the same start
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(memo.Find(keys[i]), nullptr) << keys[i];
    memo.Add(keys[i], {uint32_t(i), i % 3 == 0});
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    const SeekMemo::Outcome* o = memo.Find(keys[i]);
    ASSERT_NE(o, nullptr) << keys[i];
    EXPECT_EQ(o->recno, uint32_t(i));
    EXPECT_EQ(o->found, i % 3 == 0);
  }
  for (const char* absent :
       {"key5000", "key1 ", "ke", "key12345678901234567890"})
    EXPECT_EQ(memo.Find(absent), nullptr) << absent;
  memo.Clear();
  EXPECT_EQ(memo.Find("key1"), nullptr);
  memo.Add("key1", {7, true});
  ASSERT_NE(memo.Find("key1"), nullptr);
  EXPECT_EQ(memo.Find("key1")->recno, 7u);
}

// A table at `path` of field V (C, 6) and field T (C, 4) holding the row
// ("m", "x"), opened in *wa with three tags: order 1 "v", order 2 "vd" (v
// descending), order 3 "tv" (t+v for the rows whose t is not 'n').
void MakeThreeTagTable(platform::FileSystem& fs, const std::string& path,
                       std::unique_ptr<WorkArea>* wa) {
  ASSERT_TRUE(
      DbfFile::Create(fs, path, {{"V", 'C', 0, 6, 0}, {"T", 'C', 0, 4, 0}})
          .ok());
  auto opened = WorkArea::Open(fs, path);
  ASSERT_TRUE(opened.ok());
  *wa = std::move(*opened);
  ASSERT_NO_FATAL_FAILURE(AppendVT(**wa, "m", "x", false));
  ASSERT_TRUE((*wa)->IndexTag("v", "v", "", false, false).ok());
  ASSERT_TRUE((*wa)->IndexTag("vd", "v", "", false, true).ok());
  ASSERT_TRUE((*wa)->IndexTag("tv", "t+v", "t <> 'n'", false, false).ok());
}

// A table made by MakeThreeTagTable, appended to and compared with a fresh
// opening of the same file; the settings the test changes are restored after.
class ThreeTagAppends : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MakeThreeTagTable(fs_, path_, &wa_));
  }
  void Append(const std::string& v, const std::string& t, bool deleted) {
    AppendVT(*wa_, v, t, deleted);
  }

  SettingsGuard settings_;
  TempDir dir_;
  platform::FileSystem& fs_ = platform::FileSystem::Default();
  const std::string path_ = dir_.File("table.dbf");
  std::unique_ptr<WorkArea> wa_;
};

// GoBottom keeps its answer and brings it up to date on each append. After
// any run of appends (shown and hidden rows, keys before, equal to and after
// the kept one, deleted rows), filters and settings, a seek that misses and a
// GoBottom must land where a freshly opened table (which keeps nothing) lands,
// in an ascending tag, a descending one and one with a FOR condition.
TEST_F(ThreeTagAppends, GoBottomAndMissesLandWhereAFreshTableLands) {
  const char* filters[] = {"", "TRIM(t) == 'x'", "TRIM(t) == 'y'", "v > 'k'"};
  const char* values[] = {"a", "k", "m", "m", "q", "z", "zz"};
  const char* types[] = {"x", "y", "n"};
  std::mt19937 rng(5);
  for (int step = 0; step < 120; ++step) {
    const int order = 1 + int(rng() % 3);
    const char* filter = filters[rng() % std::size(filters)];
    Settings().deleted = rng() % 4 != 0;
    ASSERT_TRUE(wa_->SetOrder(order).ok());
    ASSERT_TRUE(wa_->SetFilter(filter).ok());
    SCOPED_TRACE("step " + std::to_string(step) + " order " +
                 std::to_string(order) + " filter '" + filter + "'");
    auto missed = wa_->Seek("~");  // after every key
    ASSERT_TRUE(missed.ok());
    EXPECT_FALSE(*missed);
    const uint32_t miss_recno = wa_->recno();
    const std::string miss_record = wa_->record();
    EXPECT_TRUE(wa_->eof());
    ASSERT_TRUE(wa_->GoBottom().ok());
    EXPECT_EQ(wa_->recno(), miss_recno);

    ASSERT_TRUE(wa_->Flush().ok());
    auto fresh = WorkArea::Open(fs_, path_);
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE((*fresh)->SetOrder(order).ok());
    ASSERT_TRUE((*fresh)->SetFilter(filter).ok());
    ASSERT_TRUE((*fresh)->GoBottom().ok());
    EXPECT_EQ(miss_recno, (*fresh)->recno());
    EXPECT_EQ(miss_record, (*fresh)->record());
    fresh->reset();

    // One to three appends before the next look.
    for (int n = 1 + int(rng() % 3); n > 0; --n)
      Append(values[rng() % std::size(values)], types[rng() % std::size(types)],
             rng() % 5 == 0);
  }
}

// Seeks kept across appends: an append leaves the outcomes kept under a
// filter that hides the new row and dates the others. After any run of
// appends (rows shown and hidden by each filter, keys that extend a sought
// key, deleted rows), the same seeks under every order, filter and setting
// land where they land on a freshly opened table, which keeps nothing.
TEST_F(ThreeTagAppends, KeptSeeksLandWhereAFreshTableLands) {
  // A filter on the tag's own field, ones on the other field, one that SET
  // EXACT decides and one that is not a plain comparison.
  const char* filters[] = {
      "",         "TRIM(t) == 'x'", "TRIM(t) == 'y'",
      "v = 'ap'", "v > 'k'",        "TRIM(t) == 'x' .OR. v < 'b'"};
  const char* values[] = {"a", "ap", "app", "apple", "k", "m", "q", "zz"};
  const char* types[] = {"x", "y", "n"};
  const char* keys[] = {"",  "a",  "ap", "app", "apple", "apples", "k", "m",
                        "q", "zz", "~",  "x",   "y",     "xa",     "ya"};
  struct Probe {
    int order;
    const char* filter;
    const char* key;
    bool deleted;
    bool exact;
  };
  auto seek = [](WorkArea& area, const Probe& p) {
    Settings().deleted = p.deleted;
    Settings().exact = p.exact;
    EXPECT_TRUE(area.SetOrder(p.order).ok());
    EXPECT_TRUE(area.SetFilter(p.filter).ok());
    return SeekIn(area, p.key);
  };

  std::mt19937 rng(17);
  std::vector<Probe> probes;
  for (int step = 0; step < 80; ++step) {
    // New seeks join the ones kept so far; every kept one is sought again.
    for (int n = 0; n < 12; ++n) {
      probes.push_back({int(rng() % 4), filters[rng() % std::size(filters)],
                        keys[rng() % std::size(keys)], rng() % 4 != 0,
                        rng() % 3 == 0});
    }
    if (probes.size() > 150) probes.erase(probes.begin(), probes.begin() + 12);
    std::vector<Outcome> kept;
    for (const Probe& p : probes) kept.push_back(seek(*wa_, p));

    ASSERT_TRUE(wa_->Flush().ok());
    auto fresh = WorkArea::Open(fs_, path_);
    ASSERT_TRUE(fresh.ok());
    for (size_t i = 0; i < probes.size(); ++i) {
      const Probe& p = probes[i];
      SCOPED_TRACE(
          "step " + std::to_string(step) + " order " + std::to_string(p.order) +
          " filter '" + p.filter + "' key '" + p.key + "' deleted " +
          std::to_string(p.deleted) + " exact " + std::to_string(p.exact));
      EXPECT_EQ(kept[i], seek(**fresh, p));
    }
    fresh->reset();

    // One to three appends before the next look, mostly hidden by a
    // given filter.
    for (int n = 1 + int(rng() % 3); n > 0; --n)
      Append(values[rng() % std::size(values)], types[rng() % std::size(types)],
             rng() % 5 == 0);
  }
}

// A GoBottom that found no visible record under a filter keeps that answer;
// the first row the filter shows, appended later, is then where a missed seek
// and GoBottom land, in either direction of the tag.
TEST(WorkAreaBottoms, NoVisibleRecordKeptThenAShownAppendIsTheBottom) {
  for (int order : {1, 2}) {  // "v" ascending, "vd" descending
    SCOPED_TRACE("order " + std::to_string(order));
    SettingsGuard settings;
    TempDir dir;
    platform::FileSystem& fs = platform::FileSystem::Default();
    std::unique_ptr<WorkArea> wa;
    ASSERT_NO_FATAL_FAILURE(MakeThreeTagTable(fs, dir.File("none.dbf"), &wa));
    ASSERT_TRUE(wa->SetOrder(order).ok());
    ASSERT_TRUE(wa->SetFilter("TRIM(t) == 'y'").ok());
    ASSERT_TRUE(wa->GoBottom().ok());
    EXPECT_EQ(wa->recno(), 0u);  // no row shows yet
    ASSERT_NO_FATAL_FAILURE(AppendVT(*wa, "k", "y", false));
    const uint32_t shown = wa->record_count();
    auto missed = wa->Seek("~");
    ASSERT_TRUE(missed.ok());
    EXPECT_FALSE(*missed);
    EXPECT_EQ(wa->recno(), shown);
    ASSERT_TRUE(wa->GoBottom().ok());
    EXPECT_EQ(wa->recno(), shown);
  }
}

}  // namespace
}  // namespace pamiro::engine
