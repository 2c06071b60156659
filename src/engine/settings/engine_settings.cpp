// Storage of the engine's process-wide settings.
#include "engine/settings/engine_settings.h"

namespace pamiro::engine {

EngineSettings& Settings() {
  static EngineSettings settings;
  return settings;
}

}  // namespace pamiro::engine
