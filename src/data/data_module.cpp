// The data module's components and their design-time settings: table names in
// capitals (file names match without regard to case), type ttSXFOX, data
// sources with AutoEdit off.
#include "data/data_module.h"

namespace pamiro::data {
namespace {

void Setup(engine::TTable& table, const char* file) {
  table.SetTableName(file);
  table.SetTableType(engine::TableType::ttSXFOX);
}

}  // namespace

Tfmmain::Tfmmain(platform::FileSystem& fs)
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
      Apollo1("Apollo1", &DataSource1, fs) {
  Setup(Table2, "GEORAE.DBF");
  Setup(Table3, "TYPE.DBF");
  Setup(Table4, "CONT.DBF");
  Setup(Table5, "WHO.DBF");
  Setup(Table6, "STATE.DBF");
  Setup(Table7, "TONG.DBF");
  Setup(Table1, "MAIN.DBF");
}

void Tfmmain::FormCreate(const std::string& data_dir) {
  Table1.SetDatabaseName(data_dir);
  for (engine::TTable* t : {&Table2, &Table3, &Table4, &Table5, &Table6, &Table7}) t->SetDatabaseName(data_dir);
}

std::vector<engine::TTable*> Tfmmain::Tables() {
  return {&Table2, &Table3, &Table4, &Table5, &Table6, &Table7, &Table1};
}

DataConnections Tfmmain::Connections() {
  return DataConnections{{Table1, Apollo1}, {Table2, Apollo2}, {Table3, Apollo3}, {Table4, Apollo4},
                         {Table5, Apollo5}, {Table6, Apollo6}, {Table7, Apollo7}};
}

}  // namespace pamiro::data
