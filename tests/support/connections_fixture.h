// The seven table connections of a data directory, each a table with a data
// source and an engine component, as the data module holds them.
#pragma once

#include <memory>
#include <string>

#include "data/connections.h"
#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"

namespace pamiro::testing {

// Wires seven chains of table, data source and engine component over one data directory and hands
// them out as the data code's connections. The constructor makes no Open call, so a test that
// needs open tables calls OpenAll first.
class ConnectionsFixture {
 public:
  explicit ConnectionsFixture(const std::string& data_dir) {
    // Position decides which connection a file becomes: WHO.DBF at index 4 gets Table5 and Apollo5
    // and is the fifth entry in Connections().
    const char* files[7] = {"MAIN.DBF", "GEORAE.DBF", "TYPE.DBF", "CONT.DBF",
                            "WHO.DBF",  "STATE.DBF",  "TONG.DBF"};
    for (int i = 0; i < 7; ++i) {
      tables[i] =
          std::make_unique<engine::TTable>("Table" + std::to_string(i + 1));
      tables[i]->SetDatabaseName(data_dir);
      tables[i]->SetTableName(files[i]);
      sources[i] =
          std::make_unique<engine::TDataSource>(tables[i].get(), false);
      apollos[i] = std::make_unique<engine::TApollo>(
          "Apollo" + std::to_string(i + 1), sources[i].get());
    }
  }

  // `i` must be 0 to 6; it is not checked.
  data::Connection At(int i) {
    return data::Connection{*tables[i], *apollos[i]};
  }
  data::DataConnections Connections() {
    return data::DataConnections{At(0), At(1), At(2), At(3),
                                 At(4), At(5), At(6)};
  }
  void OpenAll() {
    for (auto& t : tables) t->Open();
  }
  void CloseAll() {
    for (auto& t : tables) t->Close();
  }

  // Destruction runs in reverse order of declaration, so components go before the sources, and
  // sources before the tables, whose raw pointers they were given.
  std::unique_ptr<engine::TTable> tables[7];
  std::unique_ptr<engine::TDataSource> sources[7];
  std::unique_ptr<engine::TApollo> apollos[7];
};

}  // namespace pamiro::testing
