// PrepareIndexes: the index tags of every table whose index file is missing are
// created, and the controlling order of every connection is selected.
#pragma once

#include <string>
#include <vector>

#include "data/connections.h"
#include "engine/cdx/index_file.h"
#include "platform/file_system.h"

namespace pamiro::data {

// An index file PrepareIndexes created, with its tags.
struct MadeIndex {
  std::string file;  // bare name, e.g. "main.cdx"
  std::vector<std::string> tags;
};

// Makes the ledger's tags in the order given. Those up to gdate, the order the
// walk of the ledger needs, are built at once; with `rest_beside`, the ones
// after it are built while the caller goes on (TApollo::IndexTagBeside), and
// the caller writes them with the ledger's FinishTagBuilds. Without gdate
// among them, or without `rest_beside`, all are built at once. The files end
// the same. REQUIRES: the ledger is open.
void MakeLedgerTags(Connection& ledger, const std::vector<cdx::TagInfo>& tags,
                    bool rest_beside);

// REQUIRES: the seven connections are open.
// Without main.cdx the ledger's five standard tags are made (MakeLedgerTags,
// gdate first, the other four beside the caller's work with
// `ledger_tags_beside`). Afterwards the ledger stands on its last record in
// gdate order (record order when its index file lacks the tag), and each
// lookup connection is in its key tag's order.
// With `made`, each index file created is added to it, in creation order.
void PrepareIndexes(DataConnections& c, platform::FileSystem& fs,
                    const std::string& data_dir,
                    bool ledger_tags_beside = false,
                    std::vector<MadeIndex>* made = nullptr);

}  // namespace pamiro::data
