// The data module: the seven table connections of the data set, the zip
// component, and the steps of the repair and the restore that work on them.
#include "app/data_module.h"

#include "common/ascii.h"
#include "data/data_set.h"
#include "data/prepare_indexes.h"
#include "data/rebuild_lookups.h"
#include "data/restore_backup.h"

namespace pamiro::app {

using data::AuxConnection;
using data::AuxTableNumber;
using data::DataConnections;
using data::kAuxConnectionOrder;
using data::kAuxTables;
using data::kLedgerTable;

namespace {

// A table of the data set, named in capitals as the data module always named
// them.
void PointAt(engine::TTable& table, const char* name) {
  std::string upper(name);
  for (char& ch : upper) ch = AsciiUpper(ch);
  table.SetTableType(engine::TableType::ttSXFOX);
  table.SetTableName(upper);
}

}  // namespace

Tfmmain::Tfmmain(Ui& ui, platform::FileSystem& fs)
    : Table2("Table2", fs),
      DataSource2(&Table2, false),
      Apollo2("Apollo2", &DataSource2, fs),
      Table3("Table3", fs),
      DataSource3(&Table3, false),
      Apollo3("Apollo3", &DataSource3, fs),
      Table4("Table4", fs),
      DataSource4(&Table4, false),
      Apollo4("Apollo4", &DataSource4, fs),
      Table5("Table5", fs),
      DataSource5(&Table5, false),
      Apollo5("Apollo5", &DataSource5, fs),
      Table6("Table6", fs),
      DataSource6(&Table6, false),
      Apollo6("Apollo6", &DataSource6, fs),
      Table7("Table7", fs),
      DataSource7(&Table7, false),
      Apollo7("Apollo7", &DataSource7, fs),
      Table1("Table1", fs),
      DataSource1(&Table1, false),
      Apollo1("Apollo1", &DataSource1, fs),
      ZipMaster2(ui, fs),
      ui_(ui),
      fs_(fs) {
  DataConnections c = Connections();
  for (AuxTableNumber aux : kAuxConnectionOrder)
    PointAt(AuxConnection(c, aux).table, kAuxTables[aux].table);
  PointAt(c.ledger.table, kLedgerTable);
  zip::ZipMasterSettings& z = ZipMaster2.settings();
  z.add_comp_level = 9;
  z.add_options = 0;
  z.extr_options = zip::kExtrOverWrite;
  z.unattended = false;
  z.verbose = false;
  z.trace = false;
}

void Tfmmain::FormCreate(const std::string& data_dir) {
  data_dir_ = data_dir;
  for (int i = 0; engine::TTable* t = TablesInCloseOrder(i); ++i)
    t->SetDatabaseName(data_dir);
  ZipMaster2.LoadUnzDll();
}

DataConnections Tfmmain::Connections() {
  return DataConnections{{Table1, Apollo1}, {Table2, Apollo2},
                         {Table3, Apollo3}, {Table4, Apollo4},
                         {Table5, Apollo5}, {Table6, Apollo6},
                         {Table7, Apollo7}};
}

engine::TTable* Tfmmain::TablesInCloseOrder(int i) {
  DataConnections c = Connections();
  if (i < 0 || i >= 7) return nullptr;
  return &data::InCloseOrder(c)[size_t(i)]->table;
}

void Tfmmain::PrepareIndexes() {
  DataConnections c = Connections();
  data::PrepareIndexes(c, fs_, data_dir_);
}

void Tfmmain::RebuildLookups() {
  DataConnections c = Connections();
  data::RebuildLookups(c);
}

void Tfmmain::RestoreBackup(const std::string& archive_path) {
  pamiro::RestoreBackup(ZipMaster2, data_dir_, archive_path, ui_, fs_);
}

void Tfmmain::DeleteTableIndexes() {
  pamiro::DeleteTableIndexes(data_dir_, fs_);
}

}  // namespace pamiro::app
