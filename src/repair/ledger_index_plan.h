// What the repair does with the ledger's structural index. The byte repair
// rewrites records behind the index's back and may change the record count, so
// an index kept from before would no longer agree with the table, and a
// damaged one (scribbled pages, cut short, zeroed, a key the engine cannot
// compile) would stop the repair halfway. The index is therefore always built
// again: it is deleted once the safety copy is written, and its tags are made
// anew from the repaired table. They are the old file's own tags when its
// directory reads whole and every expression compiles against the ledger;
// otherwise the ledger's standard tags.
//
// Everything here reads only, so it can run before the first write: an index
// that cannot be deleted (read-only, or held by another program) stops the
// repair before anything changes.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "engine/cdx/index_file.h"
#include "platform/file_system.h"
#include "repair/header_plan.h"

namespace pamiro::repair {

struct LedgerIndexPlan {
  bool exists = false;
  bool deletable = true;
  std::string path;  // the index file as found (letter case resolved)
  std::vector<cdx::TagInfo>
      tags;               // the tags to make again; empty: the standard ones
  std::string kept_back;  // why the old tags are not kept, when they are not
};

// The name the ledger's old index is given when the repair takes it away, and
// keeps until the new index is complete and closed. A repair that finds it
// was interrupted: its tags are the ones to make again, and whatever lies
// under the index's own name is a partial build to throw away.
std::string KeptIndexPath(const std::string& index_path);

// True when `path` may be deleted: no program holds it, and it may be written.
bool IndexDeletable(platform::FileSystem& fs, const std::string& path);

// `index_path` is the ledger's .cdx (or its kept copy); `ledger` the planned
// (mended) header.
LedgerIndexPlan PlanLedgerIndex(platform::FileSystem& fs,
                                const std::string& index_path,
                                const HeaderPlan& ledger);

}  // namespace pamiro::repair
