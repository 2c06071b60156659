// A ledger whose first sector is torn: the header and every descriptor zeroed,
// unreadable or gone, while the records after them survive. The ledger's
// layout is known (ledger_fields.h), so when the records prove that layout -
// a record's flag every 199 bytes and the ledger's fields passing at their
// offsets over enough records - the header and the descriptors are made anew
// from it. Any other layout is left to the header plan's refusal: a field is
// never guessed.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"
#include "platform/file_system.h"
#include "repair/header_plan.h"

namespace pamiro::repair {

// True when no descriptor slot of the ledger's header (offsets 32 up to the
// terminator's place) holds a valid field name: the descriptors are gone.
// `start` is the beginning of the file, `n` bytes of it.
bool DescriptorsGone(const uint8_t* start, size_t n);

// The plan for a rebuilt header when the descriptors are gone and the records
// prove the ledger's layout; a plan with found == false otherwise (the caller
// keeps its own verdict).
// The header length is the one the application writes (290), or one byte
// shorter, whichever the records' flags fall on; the count is the number of
// whole records up to the last one that looks like a record. The plan's
// original bytes are the file's, its mended bytes the rebuilt header, and its
// mends say what was rebuilt. An error status only when the file cannot be
// read.
// The closing message's line for a header made anew over `count` records.
std::string RebuiltHeaderLine(uint64_t count);

Result<HeaderPlan> RebuildTornHeader(platform::File& file, uint64_t size,
                                     const HeaderPlanOptions& options);

}  // namespace pamiro::repair
