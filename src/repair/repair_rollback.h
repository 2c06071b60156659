// What a repair does when one of its steps fails after the safety copy was
// written: it puts the tables back from that copy, so that the data folder is
// left as it was before the repair and both the bookkeeping application and
// this tool start in it, and it tells the user so.
#pragma once

#include <string>
#include <vector>

#include "repair/repair_workflow.h"

namespace pamiro::repair {

// The message after a failure that was undone: the error, and that the files
// were put back from `safety_copy`.
std::string RepairUndoneMessage(const std::string& error,
                                const std::string& safety_copy);

// The message after a failure that could not be undone in full: the error,
// and that the user should restore `safety_copy` with the restore button.
std::string RepairNotUndoneMessage(const std::string& error,
                                   const std::string& safety_copy);

// Closes every connection (their errors no longer matter), then puts the
// tables back through `c.zip` from the safety copy the diagnosis wrote.
// Only when that restored everything: the tables the repair made where none
// was before (those not in `tables_before`, bare names) are deleted again and
// the ledger's old index, kept aside, gets its name back. Shows one of the
// two messages above; true when the folder is as it was.
bool PutBackAfterFailure(RepairContext& c,
                         const std::vector<std::string>& tables_before,
                         const std::string& error);

}  // namespace pamiro::repair
