// The seven table connections of the data file set, as the repair steps use
// them: each a table with the engine component bound to it.
#pragma once

#include <array>

#include "data/data_set.h"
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

// The seven connections in the order they are closed: the ledger first, then
// georae, type, cont, who, state, tong.
inline std::array<Connection*, 7> InCloseOrder(DataConnections& c) {
  return {&c.ledger, &c.georae, &c.type, &c.cont, &c.who, &c.state, &c.tong};
}

// The connection of the auxiliary table `aux` of kAuxTables.
inline Connection& AuxConnection(DataConnections& c, AuxTableNumber aux) {
  switch (aux) {
    case kGeorae:
      return c.georae;
    case kType:
      return c.type;
    case kCont:
      return c.cont;
    case kState:
      return c.state;
    case kWho:
      return c.who;
    case kTong:
      break;
  }
  return c.tong;
}

}  // namespace pamiro::data
