// Tfmmain: the hidden data module, a form that is never shown. It owns the
// seven table connections of the data file set, each a table, a data source
// and an engine component, and the zip component, under the names the form
// gives them; its methods hand them to the repair steps that work on several
// tables at once and to the backup restore, which know them only as the
// connections of data/connections.h.
#pragma once

#include <string>

#include "data/connections.h"
#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "platform/file_system.h"
#include "ui/ui.h"
#include "zip/zip_master.h"

namespace pamiro::app {

class Tfmmain {
 public:
  explicit Tfmmain(Ui& ui,
                   platform::FileSystem& fs = platform::FileSystem::Default());
  Tfmmain(const Tfmmain&) = delete;
  Tfmmain& operator=(const Tfmmain&) = delete;

  // Binds DatabaseName to the data directory on Table1 and then Table2 to
  // Table7, all closed, then has ZipMaster2 load its unzip library.
  void FormCreate(const std::string& data_dir);

  void PrepareIndexes();
  void RebuildLookups();
  void RestoreBackup(const std::string& archive_path);
  void DeleteTableIndexes();

  data::DataConnections Connections();
  // Each of the seven tables in the order the index reset closes them: the
  // ledger first, then georae, type, cont, who, state, tong.
  engine::TTable* TablesInCloseOrder(int i);

  // In declaration order.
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
  zip::TZipMaster ZipMaster2;

 private:
  Ui& ui_;
  platform::FileSystem& fs_;
  std::string data_dir_;
};

}  // namespace pamiro::app
