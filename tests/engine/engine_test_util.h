// Helpers of the engine tests: the reference facts, hex, copies of the
// reference tables in a fresh directory, and the process settings reset.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cdx/json_value.h"
#include "engine/settings/engine_settings.h"
#include "support/temp_dir.h"

namespace pamiro::engine::testing {

inline std::string FixturePath(const std::string& rel) { return std::string(PAMIRO_TESTDATA) + "/fixtures/" + rel; }

inline const pamiro::testing::JsonValue& Expected() {
  static const pamiro::testing::JsonValue facts =
      pamiro::testing::JsonParser::Parse(pamiro::testing::ReadFile(FixturePath("expected.json")));
  return facts;
}

inline std::string FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex length");
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

inline std::string ToHex(std::string_view bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Copies fixture `rel` (a .dbf) and its .cdx, when there is one, into `dir`;
// returns the copied table's path.
inline std::string CopyFixture(const pamiro::testing::TempDir& dir, const std::string& rel) {
  namespace fs = std::filesystem;
  fs::path src = FixturePath(rel);
  fs::copy_file(src, fs::path(dir.path()) / src.filename(), fs::copy_options::overwrite_existing);
  fs::path cdx = src;
  cdx.replace_extension(".cdx");
  if (fs::exists(cdx)) fs::copy_file(cdx, fs::path(dir.path()) / cdx.filename(), fs::copy_options::overwrite_existing);
  return (fs::path(dir.path()) / src.filename()).string();
}

// Restores the engine's process settings around a test.
class SettingsGuard {
 public:
  explicit SettingsGuard(bool deleted = false) : saved_(Settings()) { Settings().deleted = deleted; }
  ~SettingsGuard() { Settings() = saved_; }

 private:
  EngineSettings saved_;
};

}  // namespace pamiro::engine::testing
