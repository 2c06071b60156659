// RebuildAuxTables first deletes the .dbf files of georae, type, cont, state,
// who and tong, then the .cdx files of georae, sp_ord, type, cont, state, who
// and tong; a failed deletion passes silently. It then creates the six tables
// in the order georae, type, cont, state, who, tong. Each starts with
// CreateNew (type 2, the layout's field count); a table it refuses is skipped,
// and any other gets every field and then CreateExec, whose results are not
// examined.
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
  // Failures are ignored (see the header): the creation below meets whatever
  // is left.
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
