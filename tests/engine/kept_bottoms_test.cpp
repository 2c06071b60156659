// GoBottom's kept answers: found only by their own filter, order and
// settings, and brought up to date by an append where the new record is the
// last visible one of the order.
#include "engine/table/kept_bottoms.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pamiro::engine {
namespace {

using Bottom = KeptBottoms::Bottom;

// The answers only compare filters by address and hand them to the judge:
// distinct addresses stand for distinct filters.
CompiledFilter* FilterToken(int n) {
  static char tokens[4];
  return reinterpret_cast<CompiledFilter*>(&tokens[n]);
}

// Answers as told, counting the questions; fails on the filter told to.
class FakeJudge {
 public:
  std::set<CompiledFilter*> hides;
  CompiledFilter* fails_on = nullptr;
  int asked = 0;
  bool Shows(CompiledFilter* filter) {
    ++asked;
    if (filter != nullptr && filter == fails_on) failed_ = true;
    return !failed_ && hides.count(filter) == 0;
  }
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

std::vector<TagKey> Tags(std::vector<bool> descending) {
  std::vector<TagKey> tags(descending.size());
  for (size_t i = 0; i < tags.size(); ++i)
    tags[i].info.descending = descending[i];
  return tags;
}

TEST(KeptBottoms, FoundOnlyByTheirFilterOrderAndSettings) {
  KeptBottoms kept;
  kept.Keep({FilterToken(0), 2, true, false, 7, "k"});
  ASSERT_NE(kept.Find(FilterToken(0), 2, true, false), nullptr);
  EXPECT_EQ(kept.Find(FilterToken(0), 2, true, false)->recno, 7u);
  EXPECT_EQ(kept.Find(FilterToken(1), 2, true, false), nullptr);
  EXPECT_EQ(kept.Find(nullptr, 2, true, false), nullptr);
  EXPECT_EQ(kept.Find(FilterToken(0), 1, true, false), nullptr);
  EXPECT_EQ(kept.Find(FilterToken(0), 2, false, false), nullptr);
  EXPECT_EQ(kept.Find(FilterToken(0), 2, true, true), nullptr);
  kept.Clear();
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(kept.Find(FilterToken(0), 2, true, false), nullptr);
}

TEST(KeptBottoms, PastTheLimitEarlierAnswersAreForgotten) {
  KeptBottoms kept;
  for (size_t i = 0; i < KeptBottoms::kMax; ++i)
    kept.Keep({nullptr, int(i + 1), false, false, 1, "a"});
  EXPECT_NE(kept.Find(nullptr, 1, false, false), nullptr);
  kept.Keep({nullptr, int(KeptBottoms::kMax + 1), false, false, 1, "a"});
  EXPECT_EQ(kept.Find(nullptr, 1, false, false), nullptr);
  EXPECT_NE(kept.Find(nullptr, int(KeptBottoms::kMax + 1), false, false),
            nullptr);
}

struct AppendCase {
  const char* name;
  bool descending;
  uint32_t kept_recno;  // 0: no visible record was kept
  const char* kept_key;
  const char* new_key;
  bool included;
  bool hidden;  // the answer's filter hides the new record
  bool moves;
};

class KeptBottomsAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(KeptBottomsAppend, MovesToTheNewRecordOnlyWhenItIsTheLastVisible) {
  const AppendCase& c = GetParam();
  KeptBottoms kept;
  kept.Keep({FilterToken(1), 1, true, false, c.kept_recno, c.kept_key});
  const std::vector<std::string> keys{c.new_key};
  const std::vector<bool> included{c.included};
  const std::vector<TagKey> tags = Tags({c.descending});
  FakeJudge judge;
  if (c.hidden) judge.hides.insert(FilterToken(1));
  ASSERT_TRUE(kept.AfterAppend({9, true, false, keys, included, tags}, judge));
  const Bottom* b = kept.Find(FilterToken(1), 1, true, false);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->recno, c.moves ? 9u : c.kept_recno);
  EXPECT_EQ(b->key, c.moves ? c.new_key : c.kept_key);
  // The filter is judged only for a record that would come last.
  if (!c.included) {
    EXPECT_EQ(judge.asked, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptBottomsAppend,
    ::testing::Values(
        AppendCase{"AscendingGreaterKey", false, 4, "b", "c", true, false,
                   true},
        AppendCase{"AscendingEqualKey", false, 4, "b", "b", true, false, true},
        AppendCase{"AscendingSmallerKey", false, 4, "b", "a", true, false,
                   false},
        AppendCase{"DescendingSmallerKey", true, 4, "b", "a", true, false,
                   true},
        AppendCase{"DescendingEqualKey", true, 4, "b", "b", true, false, false},
        AppendCase{"DescendingGreaterKey", true, 4, "b", "c", true, false,
                   false},
        AppendCase{"NoneKeptAnyKey", false, 0, "", "a", true, false, true},
        AppendCase{"NoneKeptDescending", true, 0, "", "z", true, false, true},
        AppendCase{"NoneKeptHidden", true, 0, "", "z", true, true, false},
        AppendCase{"TagDidNotTakeIt", false, 4, "b", "c", false, false, false},
        AppendCase{"FilterHidesIt", false, 4, "b", "c", true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeptBottoms, AnAppendForgetsAnswersOfOtherSettings) {
  KeptBottoms kept;
  kept.Keep({nullptr, 1, true, false, 3, "m"});
  kept.Keep({nullptr, 1, false, false, 3, "m"});
  kept.Keep({nullptr, 1, true, true, 3, "m"});
  kept.Keep({nullptr, 2, true, false, 5, "m"});  // tag 2 does not take it
  const std::vector<std::string> keys{"z", ""};
  const std::vector<bool> included{true, false};
  const std::vector<TagKey> tags = Tags({false, false});
  FakeJudge judge;
  ASSERT_TRUE(kept.AfterAppend({8, true, false, keys, included, tags}, judge));
  ASSERT_NE(kept.Find(nullptr, 1, true, false), nullptr);
  EXPECT_EQ(kept.Find(nullptr, 1, true, false)->recno, 8u);
  ASSERT_NE(kept.Find(nullptr, 2, true, false), nullptr);
  EXPECT_EQ(kept.Find(nullptr, 2, true, false)->recno, 5u);
  EXPECT_EQ(kept.Find(nullptr, 1, false, false), nullptr);
  EXPECT_EQ(kept.Find(nullptr, 1, true, true), nullptr);
}

TEST(KeptBottoms, AJudgeThatCannotReadTheRecordForgetsEverything) {
  KeptBottoms kept;
  kept.Keep({nullptr, 1, false, false, 3, "a"});
  kept.Keep({FilterToken(2), 1, false, false, 3, "a"});
  kept.Keep({FilterToken(3), 1, false, false, 3, "a"});
  const std::vector<std::string> keys{"b"};
  const std::vector<bool> included{true};
  const std::vector<TagKey> tags = Tags({false});
  FakeJudge judge;
  judge.fails_on = FilterToken(2);
  EXPECT_FALSE(
      kept.AfterAppend({4, false, false, keys, included, tags}, judge));
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(judge.asked, 2);  // nothing asked after the failure
}

}  // namespace
}  // namespace pamiro::engine
