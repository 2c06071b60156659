// DataModule: the hidden data module. It owns the seven table connections of
// the data file set, each a table, a data source and an engine component, and
// the zip component through which backups and safety copies are restored.
#pragma once

#include <string>

#include "data/connections.h"
#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "platform/file_system.h"
#include "ui/ui.h"
#include "zip/zip_master.h"

namespace pamiro::data {

// A table connection the module owns: the table, its data source (which does
// not edit on its own) and the engine component that acts on the table.
struct OwnedConnection {
  // `table_name` is the table's component name, which the engine's messages
  // show.
  OwnedConnection(const char* table_name, platform::FileSystem& fs);
  Connection View() { return {table, apollo}; }

  engine::TTable table;
  engine::TDataSource source;
  engine::TApollo apollo;
};

class DataModule {
 public:
  explicit DataModule(
      Ui& ui, platform::FileSystem& fs = platform::FileSystem::Default());
  DataModule(const DataModule&) = delete;
  DataModule& operator=(const DataModule&) = delete;

  // Binds every table to the data directory, the ledger first, all closed,
  // then has the zip component load its unzip library.
  void BindToFolder(const std::string& data_dir);

  DataConnections Connections();
  // Each of the seven tables in the order the index reset closes them: the
  // ledger first, then georae, type, cont, who, state, tong.
  engine::TTable* TablesInCloseOrder(int i);

  // In declaration order, so that the ledger's connection goes first.
  OwnedConnection georae;
  OwnedConnection type;
  OwnedConnection cont;
  OwnedConnection who;
  OwnedConnection state;
  OwnedConnection tong;
  OwnedConnection ledger;
  zip::TZipMaster zip;
};

}  // namespace pamiro::data
