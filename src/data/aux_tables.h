// The six auxiliary tables of the data directory, thrown away with their index
// files and created again, empty, with their fixed layouts.
#pragma once

#include <string>
#include <vector>

#include "data/data_set.h"
#include "engine/components/tapollo.h"
#include "engine/components/ttable.h"
#include "platform/file_system.h"

namespace pamiro::data {

// The files deleted before the tables are created, in order, each with a
// leading '/': the tables of kAuxTables, then georae's index, the old georae
// index and the other tables' indexes.
const std::vector<std::string>& AuxFilesToDelete();

// Deletes the thirteen files (failures ignored), then creates each table
// through `creator` (CreateNew, CreateField for each field, CreateExec). A
// table whose CreateNew is refused is skipped without a word.
void RebuildAuxTables(platform::FileSystem& fs, const std::string& data_dir,
                      engine::TApollo& creator);

}  // namespace pamiro::data
