// The texts of a refusal before any change: each names the file, the reason
// and what the user can do, and says that nothing was changed.
#include "ui/refusal_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace pamiro {
namespace {

// The messages say what to do for each reason.
TEST(RefusalMessages, NameTheFileTheReasonAndTheRemedy) {
  const struct {
    platform::WriteRefusal why;
    const char* reason;
    const char* remedy;
  } cases[] = {
      {platform::WriteRefusal::kReadOnly, "(읽기 전용)",
       "[읽기 전용] 표시를 해제"},
      {platform::WriteRefusal::kHeld, "(다른 프로그램이 사용 중)",
       "모두 종료한 후"},
      {platform::WriteRefusal::kDenied, "(접근 권한 없음)", "Program Files 밖"},
  };
  for (const auto& c : cases) {
    const std::string text = FileRefusalMessage("/d/main.dbf", c.why, "치료를");
    EXPECT_EQ(text.rfind("/d/main.dbf 파일에 쓸 수 없어 치료를 시작하지", 0),
              0u)
        << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find(c.remedy), std::string::npos) << text;
    EXPECT_NE(text.find(kNothingChanged), std::string::npos);
  }
}

}  // namespace
}  // namespace pamiro
