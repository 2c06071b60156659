// The check of a file's record grid from the header on, on several threads:
// every whole record at the header's grid is read once and its fit noted. On
// a sound ledger this check is the whole of the layout's work; on a damaged
// one, the layout (record_layout.h) walks the grid by these notes and reads
// again only where it searches for records off the grid.
#pragma once

#include <cstdint>
#include <vector>

#include "common/status.h"
#include "platform/file_system.h"
#include "repair/record_view.h"

namespace pamiro::repair {

struct GridCheck {
  // The fit of each whole record from `header_len` on, in order.
  std::vector<RecordFit> fits;
};

// Reads the whole records of `file` (of `size` bytes) from `header_len` on, as
// `view` reads them. `file` must read at any offset from several threads at
// once. An error status only when the file cannot be read.
Result<GridCheck> CheckGrid(platform::File& file, uint64_t size,
                            const RecordView& view, uint64_t header_len);

}  // namespace pamiro::repair
