// The detail log: lines in the order logged, taken out once, bounded to the
// most recent ones, and whole when logged from several threads at once.
#include "common/detail_log.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace pamiro {
namespace {

class DetailLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDetailToStandardError(false);
    TakeLoggedDetail();
  }
  void TearDown() override { SetDetailToStandardError(true); }
};

TEST_F(DetailLogTest, LinesComeOutInOrderOnce) {
  LogDetail("IDAPI Error : 10026", "expression error at position 8");
  LogDetail("main.dbf", "record length 0");
  EXPECT_EQ(TakeLoggedDetail(),
            (std::vector<std::string>{
                "IDAPI Error : 10026: expression error at position 8",
                "main.dbf: record length 0"}));
  EXPECT_TRUE(TakeLoggedDetail().empty());
}

TEST_F(DetailLogTest, KeepsTheMostRecentLines) {
  for (size_t i = 0; i < kDetailLinesKept + 5; ++i)
    LogDetail("line", std::to_string(i));
  const std::vector<std::string> lines = TakeLoggedDetail();
  ASSERT_EQ(lines.size(), kDetailLinesKept);
  EXPECT_EQ(lines.front(), "line: 5");
  EXPECT_EQ(lines.back(), "line: " + std::to_string(kDetailLinesKept + 4));
}

TEST_F(DetailLogTest, LinesFromTwoThreadsStayWhole) {
  auto log = [](const char* who) {
    for (int i = 0; i < 50; ++i) LogDetail(who, std::to_string(i));
  };
  std::thread a(log, "a"), b(log, "b");
  a.join();
  b.join();
  const std::vector<std::string> lines = TakeLoggedDetail();
  std::set<std::string> distinct(lines.begin(), lines.end());
  EXPECT_EQ(lines.size(), 100u);
  EXPECT_EQ(distinct.size(), 100u);
  EXPECT_TRUE(distinct.count("a: 49") && distinct.count("b: 0"));
}

}  // namespace
}  // namespace pamiro
