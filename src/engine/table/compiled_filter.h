// A work area's compiled filter: the expression as given, its compiled form,
// the same test as a byte comparison when it compares a field with a literal,
// and the answers kept under it (visibility of records, seek era, the verdict
// on the latest append).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/expr/expression.h"
#include "engine/table/seek_era.h"
#include "engine/table/visibility_memo.h"

namespace pamiro::engine {

struct CompiledFilter {
  std::string text;  // as given to SetFilter
  Expression expression;
  std::optional<FieldComparison> direct;
  // Tables within the file's cache only. Records are changed only by
  // appends, which forget their number's answer; a password or a decryption
  // forgets all.
  VisibilityMemo visible;
  SeekEra seeks;
  // Whether the append numbered `judged` (the work area counts the appends
  // it judges) showed under this filter.
  uint64_t judged = 0;
  bool judged_shown = false;
};

}  // namespace pamiro::engine
