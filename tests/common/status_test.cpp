// Status keeps its kind when a layer adds context; Result is a value, or the
// reason there is none, never an OK without a value.
#include "common/status.h"

#include <gtest/gtest.h>

#include <string>

namespace pamiro {
namespace {

TEST(Result, HoldsAValueOrTheFailureItWasGiven) {
  Result<std::string> value = std::string("ledger");
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE(value.status().ok());
  EXPECT_EQ(*value, "ledger");

  Result<std::string> failure = Status::InUse("main.dbf: held");
  EXPECT_FALSE(failure.ok());
  EXPECT_TRUE(failure.status().IsInUse());
  EXPECT_EQ(failure.status().message(), "main.dbf: held");
}

TEST(Result, MadeFromAnOkStatusIsAFailureWithAReason) {
  Result<int> r = Status::OK();
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.status().ok());  // a caller reporting it reports a failure
  EXPECT_EQ(r.status().code(), Status::Code::kInvalidArgument);
  EXPECT_NE(r.status().message().find("OK status"), std::string::npos);
}

TEST(Status, WithContextKeepsTheKindAndAddsToTheMessage) {
  const Status cases[] = {Status::NotFound("no tag"), Status::InUse("held"),
                          Status::Corruption("bad page"),
                          Status::IOError("read failed")};
  for (const Status& s : cases) {
    Status annotated = s.WithContext(" (page at 1024)");
    EXPECT_EQ(annotated.code(), s.code()) << s.ToString();
    EXPECT_EQ(annotated.message(), s.message() + " (page at 1024)");
  }
  EXPECT_TRUE(Status::OK().WithContext(" (page at 1024)").ok());
}

}  // namespace
}  // namespace pamiro
