// PrepareIndexes: the index tags of every table whose index file is missing are
// created, and the controlling order of every connection is selected.
#pragma once

#include <string>
#include <vector>

#include "data/connections.h"
#include "platform/file_system.h"

namespace pamiro::data {

// REQUIRES: the seven connections are open.
// Afterwards the ledger stands on its last record in gdate order (record order
// when its index file lacks the tag), and each lookup connection is in its key
// tag's order.
//
// With `ledger_tags_beside`, only the ledger's gdate tag is built at once; its
// other four are built while the caller goes on (TApollo::IndexTagBeside), and
// the caller writes them with the ledger's FinishTagBuilds. The files end the
// same.
// An index file PrepareIndexes created, with its tags.
struct MadeIndex {
  std::string file;  // bare name, e.g. "main.cdx"
  std::vector<std::string> tags;
};

// With `made`, each index file created is added to it, in creation order.
void PrepareIndexes(DataConnections& c, platform::FileSystem& fs,
                    const std::string& data_dir,
                    bool ledger_tags_beside = false,
                    std::vector<MadeIndex>* made = nullptr);

}  // namespace pamiro::data
