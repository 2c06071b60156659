// RebuildAuxTables, in steps:
//  1. Delete georae, type, cont, state, who and tong .dbf, then the .cdx files
//  of
//     georae, sp_ord, type, cont, state, who and tong. Failures pass silently.
//  2. Create the six tables in the order georae, type, cont, state, who, tong:
//     CreateNew (type 2, the layout's field count); when refused, the next
//     table; otherwise every field, then CreateExec. Their results are not
//     examined.
#include "data/aux_tables.h"

namespace pamiro::data {

const std::vector<std::string>& AuxFilesToDelete() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> names;
    for (const AuxTable& table : kAuxTables)
      names.push_back(std::string("/") + table.table);
    for (const AuxTable& table : kAuxTables) {
      names.push_back(std::string("/") + table.index);
      if (&table == &kAuxTables[kGeorae])
        names.push_back(std::string("/") + kOldGeoraeIndex);
    }
    return names;
  }();
  return files;
}

void RebuildAuxTables(platform::FileSystem& fs, const std::string& data_dir,
                      engine::TApollo& creator) {
  // Failures ignored (see the header): the creation below meets whatever
  // stays.
  for (const std::string& file : AuxFilesToDelete())
    (void)fs.RemoveFile(data_dir + file);
  for (const AuxTable& table : kAuxTables) {
    if (!creator.CreateNew(data_dir + "/" + table.table, engine::kTableTypeFox,
                           int(table.fields.size()))) {
      continue;
    }
    for (const TableField& f : table.fields)
      creator.CreateField(f.name, f.type, f.width, f.decimals);
    creator.CreateExec();
  }
}

}  // namespace pamiro::data
