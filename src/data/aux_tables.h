// The six auxiliary tables of the data directory, thrown away with their index
// files and created again, empty, with their fixed layouts.
#pragma once

#include <string>
#include <vector>

#include "engine/components/tapollo.h"
#include "engine/components/ttable.h"
#include "platform/file_system.h"

namespace pamiro::data {

struct AuxField {
  const char* name;
  const char* type;
  int width;
  int decimals;
};

struct AuxTable {
  const char* file;  // "/georae.dbf"
  std::vector<AuxField> fields;
};

// The layouts, in creation order: georae, type, cont, state, who, tong.
const std::vector<AuxTable>& AuxTableLayouts();

// The files deleted before the tables are created, in order.
const std::vector<const char*>& AuxFilesToDelete();

// Deletes the thirteen files (failures ignored), then creates each table
// through `creator` (CreateNew, CreateField for each field, CreateExec). A
// table whose CreateNew is refused is skipped without a word.
void RebuildAuxTables(platform::FileSystem& fs, const std::string& data_dir,
                      engine::TApollo& creator);

}  // namespace pamiro::data
