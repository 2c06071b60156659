// Construction of the components' error messages.
#include "engine/components/engine_error.h"

#include "common/detail_log.h"
#include "common/error.h"
#include "platform/name_limits.h"

namespace pamiro::engine {

void ThrowEngineError(int status, const std::string& detail) {
  // The box shows the engine's status alone; what lies behind it goes where a
  // supporter finds it.
  const std::string text = "IDAPI Error : " + std::to_string(status);
  if (!detail.empty()) LogDetail(text, detail);
  throw Error(text);
}

void ThrowClosedDataset() {
  throw Error("Cannot perform this operation on a closed dataset");
}
void ThrowOpenDataset() {
  throw Error("Cannot perform this operation on an open dataset");
}

void ThrowFieldNotFound(const std::string& component,
                        const std::string& field) {
  throw Error(component + ": Field '" + field + "' not found");
}

void ThrowNotEditing() { throw Error("Dataset not in edit or insert mode"); }

void CheckEngineText(std::string_view text) {
  if (text.size() > kMaxEngineText)
    ThrowEngineError(kStatusTextTooLong, "a text of " +
                                             std::to_string(text.size()) +
                                             " bytes exceeds 255 bytes");
}

bool EnginePathFits(const std::string& path) {
  return platform::SystemCodePageLength(path) <= kMaxEngineText;
}

void CheckEnginePath(const std::string& path) {
  if (!EnginePathFits(path))
    ThrowEngineError(kStatusTextTooLong,
                     "the path " + path + " exceeds 255 bytes");
}

}  // namespace pamiro::engine
