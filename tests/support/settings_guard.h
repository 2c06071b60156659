// The engine's process-wide settings restored around a test, so that a test
// that changes them (or fails half-way) leaves the next one as it found it.
#pragma once

#include "engine/settings/engine_settings.h"

namespace pamiro::testing {

// Restores the engine's process settings around a test.
class SettingsGuard {
 public:
  explicit SettingsGuard(bool deleted = false) : saved_(engine::Settings()) {
    engine::Settings().deleted = deleted;
  }
  ~SettingsGuard() { engine::Settings() = saved_; }

 private:
  engine::EngineSettings saved_;
};

}  // namespace pamiro::testing
