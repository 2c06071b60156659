// The check of a file's record grid from the header on, on several threads:
// on a sound ledger every record fits one record length after the other, and
// this check is the whole of the layout's work. The layout (record_layout.h)
// goes on alone from the first record that does not fit.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "platform/file_system.h"
#include "repair/record_view.h"

namespace pamiro::repair {

struct GridCheck {
  // The records from `header_len` on that fit, one after another, up to the
  // first that does not (or the end of the file's whole records).
  uint64_t fitting = 0;
  // One of them confirms the layout (record_view.h).
  bool confirmed = false;
};

// Reads the whole records of `file` (of `size` bytes) from `header_len` on, as
// `view` reads them. `file` must read at any offset from several threads at
// once. An error status only when the file cannot be read.
Result<GridCheck> CheckGrid(platform::File& file, uint64_t size,
                            const RecordView& view, uint64_t header_len);

}  // namespace pamiro::repair
