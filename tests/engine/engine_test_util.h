// Helpers of the engine tests: the reference facts, hex, copies of the
// reference tables in a fresh directory, and the process settings reset.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/hex.h"
#include "support/json_value.h"
#include "support/reference_facts.h"
#include "support/settings_guard.h"
#include "support/temp_dir.h"

namespace pamiro::engine::testing {

using pamiro::testing::FixturePath;

inline const pamiro::testing::JsonValue& Expected() {
  return pamiro::testing::ReferenceFacts();
}

using pamiro::testing::FromHex;
using pamiro::testing::ToHex;

// Copies fixture `rel` (a .dbf) and its .cdx, when there is one, into `dir`;
// returns the copied table's path.
inline std::string CopyFixture(const pamiro::testing::TempDir& dir,
                               const std::string& rel) {
  namespace fs = std::filesystem;
  fs::path src = FixturePath(rel);
  fs::copy_file(src, fs::path(dir.path()) / src.filename(),
                fs::copy_options::overwrite_existing);
  fs::path cdx = src;
  cdx.replace_extension(".cdx");
  if (fs::exists(cdx))
    fs::copy_file(cdx, fs::path(dir.path()) / cdx.filename(),
                  fs::copy_options::overwrite_existing);
  return (fs::path(dir.path()) / src.filename()).string();
}

using pamiro::testing::SettingsGuard;

}  // namespace pamiro::engine::testing
