// Construction of the components' error messages.
#include "engine/components/engine_error.h"

#include "common/detail_log.h"
#include "common/error.h"
#include "platform/name_limits.h"

namespace pamiro::engine {
namespace {

// The reason without the path in front, when it begins with it: most reasons
// of the file layers name their file themselves.
std::string_view WithoutPath(const std::string& path,
                             const std::string& reason) {
  const std::string_view r(reason);
  if (!path.empty() && r.size() > path.size() + 2 &&
      r.compare(0, path.size(), path) == 0 &&
      r.compare(path.size(), 2, ": ") == 0)
    return r.substr(path.size() + 2);
  return r;
}

}  // namespace

void ThrowEngineError(int status, const std::string& detail) {
  // The box shows the engine's status alone; what lies behind it goes where a
  // supporter finds it.
  const std::string text = "IDAPI Error : " + std::to_string(status);
  if (!detail.empty()) LogDetail(text, detail);
  throw Error(text);
}

void ThrowTableError(int status, const std::string& path, const Status& why) {
  ThrowEngineError(status,
                   path + ": " + std::string(WithoutPath(path, why.message())));
}

void LogTableRefusal(const std::string& path, const Status& why) {
  LogDetail(path, WithoutPath(path, why.message()));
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
