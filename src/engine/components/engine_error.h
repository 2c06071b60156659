// The errors the components raise, with the texts the tool's users see.
// Engine refusals read "IDAPI Error : <status>"; the engine's reason behind a
// status goes to the detail log (common/detail_log.h), naming the table when
// there is one. The status of a table the engine does not open is 10024,
// exactly.
#pragma once

#include <string>
#include <string_view>

#include "common/status.h"

namespace pamiro::engine {

inline constexpr int kStatusOpenFailed =
    10024;  // table or its index not opened
inline constexpr int kStatusWriteFailed = 10025;  // a record or key not written
inline constexpr int kStatusBadExpression =
    10026;  // filter that does not compile
inline constexpr int kStatusTextTooLong = 10027;  // text over 255 bytes
inline constexpr int kStatusIndexFailed =
    10028;  // an index could not be built or used

// Every text handed to the engine (file, field and tag names, expressions,
// seek keys, passwords) is at most this long; longer ones are refused.
inline constexpr size_t kMaxEngineText = 255;

// Raises "IDAPI Error : <status>"; a `detail` that is not empty is logged as
// "IDAPI Error : <status>: <detail>".
[[noreturn]] void ThrowEngineError(int status, const std::string& detail = "");
// ThrowEngineError with the engine's reason `why` for the table at `path` as
// its detail, the path in front unless the reason begins with it.
[[noreturn]] void ThrowTableError(int status, const std::string& path,
                                  const Status& why);
// Logs the reason `why` behind a refusal the caller is told of by a result
// alone (false, -1), under the table's `path`.
void LogTableRefusal(const std::string& path, const Status& why);
[[noreturn]] void ThrowClosedDataset();
[[noreturn]] void ThrowOpenDataset();
[[noreturn]] void ThrowFieldNotFound(const std::string& component,
                                     const std::string& field);
[[noreturn]] void ThrowNotEditing();

// Raises kStatusTextTooLong for a text over kMaxEngineText bytes.
void CheckEngineText(std::string_view text);

// A file path (UTF-8) is measured as the engine measures it: in the bytes of
// the system's code page (platform/name_limits.h), so that a Hangul folder
// name costs two bytes a character on a Korean Windows, as it always did.
bool EnginePathFits(const std::string& path);
// Raises kStatusTextTooLong for a path that does not fit.
void CheckEnginePath(const std::string& path);

}  // namespace pamiro::engine
