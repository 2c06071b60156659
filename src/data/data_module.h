// Tfmmain (unit Uremain): the hidden data module. It holds the seven table
// connections of the data file set, each a table, its data source (AutoEdit
// off) and the engine component bound to it, declared in this order:
// Table2 georae, Table3 type, Table4 cont, Table5 who, Table6 state,
// Table7 tong, Table1 main (the ledger).
#pragma once

#include <string>
#include <vector>

#include "data/connections.h"
#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "platform/file_system.h"

namespace pamiro::data {

class Tfmmain {
 public:
  explicit Tfmmain(platform::FileSystem& fs = platform::FileSystem::Default());
  Tfmmain(const Tfmmain&) = delete;
  Tfmmain& operator=(const Tfmmain&) = delete;

  // Sets DatabaseName to `data_dir` on Table1, then Table2 to Table7, while all
  // are closed. Opens no table.
  void FormCreate(const std::string& data_dir);

  // The seven tables in declaration order.
  std::vector<engine::TTable*> Tables();
  // The connections as the repair steps use them.
  DataConnections Connections();

  engine::TTable Table2;
  engine::TDataSource DataSource2;
  engine::TApollo Apollo2;
  engine::TTable Table3;
  engine::TDataSource DataSource3;
  engine::TApollo Apollo3;
  engine::TTable Table4;
  engine::TDataSource DataSource4;
  engine::TApollo Apollo4;
  engine::TTable Table5;
  engine::TDataSource DataSource5;
  engine::TApollo Apollo5;
  engine::TTable Table6;
  engine::TDataSource DataSource6;
  engine::TApollo Apollo6;
  engine::TTable Table7;
  engine::TDataSource DataSource7;
  engine::TApollo Apollo7;
  engine::TTable Table1;
  engine::TDataSource DataSource1;
  engine::TApollo Apollo1;
};

}  // namespace pamiro::data
