// The repair report's tables, each built from the mend list: those for the
// household (report_entries.cpp) and those for a supporter
// (report_supporter.cpp). BuildRepairReport puts them in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "repair/mend_list.h"
#include "repair/repair_report.h"

namespace pamiro::repair {

// One row per entry (a record not emptied) with a mended flag or field.
ReportTable EntriesTable(const MendList& mends);

// The records marked as holding nothing.
ReportTable EmptiedTable(const MendList& mends);

// The header's mends and bytes, the records put back in place, the indexes
// made again and the auxiliary tables created again, in that order; the
// first three only when they have rows.
std::vector<ReportTable> SupporterTables(const MendList& mends);

// Bytes as two hex digits each, blank-separated.
std::string HexBytes(std::string_view bytes);

}  // namespace pamiro::repair
