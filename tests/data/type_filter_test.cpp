// The type filter's text: each value as the literal form it needs, and the
// text written to a caller's buffer the same as the one built.
#include "data/type_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pamiro::data {
namespace {

struct Case {
  std::string value;
  std::string expression;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"", "TRIM(type) == \"\""},
      {"food", "TRIM(type) == \"food\""},
      {"a\"b", "TRIM(type) == 'a\"b'"},
      {"a\"b'c", "TRIM(type) == [a\"b'c]"},
      {"\"'[]", "TRIM(type) == [\"'[]+\"]\""},
      {"x]y\"z'w", "TRIM(type) == 'x]y\"z'+\"'w\""},
      {"\xBD\xC4\xBA\xF1", "TRIM(type) == \"\xBD\xC4\xBA\xF1\""},
      {std::string(30, '"'), "TRIM(type) == '" + std::string(30, '"') + "'"},
  };
  return cases;
}

TEST(TypeFilter, EachValueHasTheLiteralItNeeds) {
  for (const Case& c : Cases())
    EXPECT_EQ(TypeFilterExpression(c.value), c.expression) << c.value;
}

TEST(TypeFilter, WrittenTextIsTheBuiltOneWhenItFits) {
  std::vector<std::string> values;
  for (const Case& c : Cases()) values.push_back(c.value);
  // Every piece a literal of its own: a text longer than the buffer below.
  std::string alternating;
  for (int i = 0; i < 100; ++i) alternating += i % 2 ? "\"'" : "]";
  values.push_back(alternating);
  values.push_back(std::string(300, 'a'));  // one literal, past the buffer
  for (const std::string& value : values) {
    const std::string built = TypeFilterExpression(value);
    for (size_t capacity : {size_t(0), size_t(20), size_t(256)}) {
      std::vector<char> out(capacity + 1, '#');
      const size_t length =
          WriteTypeFilterExpression(value, out.data(), capacity);
      EXPECT_EQ(length, built.size()) << value;
      EXPECT_EQ(out[capacity], '#') << "wrote past the buffer: " << value;
      if (length <= capacity) {
        EXPECT_EQ(std::string(out.data(), length), built) << value;
      }
    }
  }
}

}  // namespace
}  // namespace pamiro::data
