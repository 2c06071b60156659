// The kept visibility of records under one filter: an answer holds for the
// record and settings it was found under, and is forgotten by an append of its
// number, by other settings and by Clear.
#include "engine/table/visibility_memo.h"

#include <gtest/gtest.h>

namespace pamiro::engine {
namespace {

constexpr uint8_t kUnknown = VisibilityMemo::kUnknown;
constexpr uint8_t kShown = VisibilityMemo::kShown;
constexpr uint8_t kHidden = VisibilityMemo::kHidden;

TEST(VisibilityMemo, AnswersHoldForTheirRecordAndSettingsOnly) {
  VisibilityMemo memo;
  EXPECT_EQ(*memo.Slot(3, true, false), kUnknown);
  *memo.Slot(3, true, false) = kShown;
  *memo.Slot(1, true, false) = kHidden;
  // A record far beyond the others keeps the answers found before it.
  *memo.Slot(1000, true, false) = kShown;
  EXPECT_EQ(*memo.Slot(3, true, false), kShown);
  EXPECT_EQ(*memo.Slot(1, true, false), kHidden);
  EXPECT_EQ(*memo.Slot(1000, true, false), kShown);
  EXPECT_EQ(*memo.Slot(2, true, false), kUnknown);
  // Another setting forgets every answer, also when it is changed back.
  EXPECT_EQ(*memo.Slot(3, true, true), kUnknown);
  EXPECT_EQ(*memo.Slot(3, true, false), kUnknown);
  EXPECT_EQ(*memo.Slot(1000, true, false), kUnknown);
}

TEST(VisibilityMemo, SettingsPairsAreToldApart) {
  const bool pairs[4][2] = {
      {false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& kept : pairs) {
    for (const auto& asked : pairs) {
      VisibilityMemo memo;
      *memo.Slot(5, kept[0], kept[1]) = kHidden;
      const bool same = kept[0] == asked[0] && kept[1] == asked[1];
      EXPECT_EQ(*memo.Slot(5, asked[0], asked[1]), same ? kHidden : kUnknown)
          << kept[0] << kept[1] << " asked " << asked[0] << asked[1];
    }
  }
}

TEST(VisibilityMemo, ForgetTakesOneRecordAndClearTakesAll) {
  VisibilityMemo memo;
  for (uint32_t r = 1; r <= 4; ++r) *memo.Slot(r, false, false) = kShown;
  memo.Forget(2);
  memo.Forget(99);  // a number never asked about
  EXPECT_EQ(*memo.Slot(1, false, false), kShown);
  EXPECT_EQ(*memo.Slot(2, false, false), kUnknown);
  EXPECT_EQ(*memo.Slot(3, false, false), kShown);
  memo.Clear();
  for (uint32_t r = 1; r <= 4; ++r)
    EXPECT_EQ(*memo.Slot(r, false, false), kUnknown) << r;
}

}  // namespace
}  // namespace pamiro::engine
