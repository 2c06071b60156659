// RebuildLookups: the ledger's current record adds each of its values that the
// lookup tables lack - georae, who, state and type to the tables of the same
// name, cont to cont.dbf tied to the record's type.
#pragma once

#include <string>

#include "data/connections.h"

namespace pamiro::data {

// REQUIRES: the seven connections are open, each lookup connection in its key
// tag's order, the ledger on a record. The ledger is only read.
void RebuildLookups(DataConnections& c);

// A ledger value as the lookups use it: trailing characters with codes 0 to 32
// removed.
std::string TrimTrailingControls(std::string value);

}  // namespace pamiro::data
