// PrepareIndexes: the index tags of every table whose index file is missing are
// created, and the controlling order of every connection is selected.
#pragma once

#include <string>

#include "data/connections.h"
#include "platform/file_system.h"

namespace pamiro::data {

// REQUIRES: the seven connections are open.
// Afterwards the ledger stands on its last record in gdate order (record order
// when its index file lacks the tag), and each lookup connection is in its key
// tag's order.
void PrepareIndexes(DataConnections& c, platform::FileSystem& fs,
                    const std::string& data_dir);

}  // namespace pamiro::data
