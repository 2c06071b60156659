// The data module: its seven connections in declaration order with their
// files, FormCreate binding the directory before anything opens, and each
// connection opening its own file in any letter case.
#include "app/data_module.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "engine/components/tapollo.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace pamiro::app {
namespace {

using pamiro::testing::TempDir;

// The module as start-up makes it (with the user interface when it takes one).
template <typename Module>
std::unique_ptr<Module> MakeModule(Ui& ui) {
  if constexpr (std::is_constructible_v<Module, Ui&>) {
    return std::make_unique<Module>(ui);
  } else {
    return std::make_unique<Module>();
  }
}

TEST(DataModule, SevenConnectionsInDeclarationOrderBoundByFormCreate) {
  TempDir dir;
  pamiro::testing::ScriptedUi ui;
  std::unique_ptr<Tfmmain> made = MakeModule<Tfmmain>(ui);
  Tfmmain& module = *made;
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Table2", "GEORAE.DBF"}, {"Table3", "TYPE.DBF"},  {"Table4", "CONT.DBF"},
      {"Table5", "WHO.DBF"},    {"Table6", "STATE.DBF"}, {"Table7", "TONG.DBF"},
      {"Table1", "MAIN.DBF"}};
  std::vector<engine::TTable*> tables = {
      &module.Table2, &module.Table3, &module.Table4, &module.Table5,
      &module.Table6, &module.Table7, &module.Table1};
  ASSERT_EQ(tables.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(tables[i]->Name(), want[i].first);
    EXPECT_EQ(tables[i]->TableName(), want[i].second);
    EXPECT_EQ(tables[i]->GetTableType(), engine::TableType::ttSXFOX);
    EXPECT_EQ(tables[i]->DatabaseName(), "");
    EXPECT_FALSE(tables[i]->Active());
  }
  // Each engine component acts on its own table through its data source.
  EXPECT_EQ(module.Apollo4.DataSource()->DataSet(), &module.Table4);
  EXPECT_EQ(module.Apollo1.DataSource()->DataSet(), &module.Table1);
  EXPECT_FALSE(module.DataSource1.AutoEdit());

  module.FormCreate(dir.path());
  for (engine::TTable* t : tables) {
    EXPECT_EQ(t->DatabaseName(), dir.path());
    EXPECT_FALSE(t->Active());
  }

  // The files, in the application's small letters, open under the module's
  // capitals.
  engine::TApollo creator("Apollo9");
  for (const char* file :
       {"georae", "type", "cont", "who", "state", "tong", "main"}) {
    ASSERT_TRUE(creator.CreateNew(dir.File(std::string(file) + ".dbf"),
                                  engine::kTableTypeFox, 1));
    creator.CreateField(file, "C", 10,
                        0);  // each table's one field names its file
    ASSERT_TRUE(creator.CreateExec());
  }
  const char* fields[] = {"georae", "type", "cont", "who",
                          "state",  "tong", "main"};
  for (size_t i = 0; i < tables.size(); ++i) {
    tables[i]->Open();
    EXPECT_TRUE(tables[i]->Active());
    EXPECT_NO_THROW(tables[i]->FieldByName(fields[i]));
    tables[i]->Close();
  }
  // Connections() hands the repair steps the same components.
  data::DataConnections c = module.Connections();
  EXPECT_EQ(&c.ledger.table, &module.Table1);
  EXPECT_EQ(&c.cont.apollo, &module.Apollo4);
  EXPECT_EQ(&c.tong.table, &module.Table7);
}

}  // namespace
}  // namespace pamiro::app
