// The seven table connections of the data file set, as the repair steps use
// them: each a table with the engine component bound to it.
#pragma once

#include "engine/components/tapollo.h"
#include "engine/components/ttable.h"

namespace pamiro::data {

struct Connection {
  engine::TTable& table;
  engine::TApollo& apollo;
};

struct DataConnections {
  Connection ledger;  // main.dbf
  Connection georae;
  Connection type;
  Connection cont;
  Connection who;
  Connection state;
  Connection tong;
};

}  // namespace pamiro::data
