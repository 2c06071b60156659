// The reference files another xBase engine wrote (tests/testdata/fixtures)
// and the facts recorded from it alongside them (expected.json), read once
// per test program.
#pragma once

#include <string>

#include "support/json_value.h"
#include "support/temp_dir.h"

namespace pamiro::testing {

// The path of a reference file, relative to the fixtures folder.
inline std::string FixturePath(const std::string& rel) {
  return std::string(PAMIRO_TESTDATA) + "/fixtures/" + rel;
}

// The whole of expected.json.
inline const JsonValue& ReferenceFacts() {
  static const JsonValue facts =
      JsonParser::Parse(ReadFile(FixturePath("expected.json")));
  return facts;
}

}  // namespace pamiro::testing
