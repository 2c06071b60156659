// The data module: the seven table connections of the data set, each pointed
// at its table in capitals, and the zip component with the settings the
// restore uses.
#include "data/data_module.h"

#include "common/ascii.h"
#include "data/data_set.h"

namespace pamiro::data {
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

OwnedConnection::OwnedConnection(const char* table_name,
                                 platform::FileSystem& fs)
    : table(table_name, fs), source(&table, false), apollo("", &source, fs) {}

// The tables keep the names the data module always gave them: the engine's
// messages name a table by them ("Table2: Field 'georae' not found").
DataModule::DataModule(Ui& ui, platform::FileSystem& fs)
    : georae("Table2", fs),
      type("Table3", fs),
      cont("Table4", fs),
      who("Table5", fs),
      state("Table6", fs),
      tong("Table7", fs),
      ledger("Table1", fs),
      zip(ui, fs) {
  DataConnections c = Connections();
  for (AuxTableNumber aux : kAuxConnectionOrder)
    PointAt(AuxConnection(c, aux).table, kAuxTables[aux].table);
  PointAt(c.ledger.table, kLedgerTable);
  zip::ZipMasterSettings& z = zip.settings();
  z.add_comp_level = 9;
  z.add_options = 0;
  z.extr_options = zip::kExtrOverWrite;
  z.unattended = false;
  z.verbose = false;
  z.trace = false;
}

void DataModule::BindToFolder(const std::string& data_dir) {
  for (int i = 0; engine::TTable* t = TablesInCloseOrder(i); ++i)
    t->SetDatabaseName(data_dir);
  zip.LoadUnzDll();
}

DataConnections DataModule::Connections() {
  return DataConnections{ledger.View(), georae.View(), type.View(), cont.View(),
                         who.View(),    state.View(),  tong.View()};
}

engine::TTable* DataModule::TablesInCloseOrder(int i) {
  DataConnections c = Connections();
  if (i < 0 || i >= 7) return nullptr;
  return &InCloseOrder(c)[size_t(i)]->table;
}

}  // namespace pamiro::data
