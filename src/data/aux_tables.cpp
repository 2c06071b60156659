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

const std::vector<AuxTable>& AuxTableLayouts() {
  static const std::vector<AuxTable> layouts = {
      {"/georae.dbf", {{"georae", "C", 30, 0}, {"chck", "C", 1, 2}}},
      {"/type.dbf",
       {{"type", "C", 30, 0},
        {"inout", "C", 1, 0},
        {"code", "C", 5, 0},
        {"chck", "C", 1, 0}}},
      {"/cont.dbf",
       {{"cont", "C", 40, 0},
        {"type", "C", 30, 0},
        {"code", "C", 5, 0},
        {"chck", "C", 1, 0}}},
      {"/state.dbf", {{"state", "C", 30, 0}, {"chck", "C", 1, 0}}},
      {"/who.dbf", {{"who", "C", 30, 0}, {"chck", "C", 1, 0}}},
      {"/tong.dbf",
       {{"code", "C", 54, 0},
        {"tin", "N", 15, 0},
        {"tout", "N", 15, 0},
        {"trest", "N", 15, 0}}},
  };
  return layouts;
}

const std::vector<const char*>& AuxFilesToDelete() {
  static const std::vector<const char*> files = {
      "/georae.dbf", "/type.dbf",   "/cont.dbf",   "/state.dbf", "/who.dbf",
      "/tong.dbf",   "/georae.cdx", "/sp_ord.cdx", "/type.cdx",  "/cont.cdx",
      "/state.cdx",  "/who.cdx",    "/tong.cdx"};
  return files;
}

void RebuildAuxTables(platform::FileSystem& fs, const std::string& data_dir,
                      engine::TApollo& creator) {
  // Failures ignored (see the header): the creation below meets whatever
  // stays.
  for (const char* file : AuxFilesToDelete())
    (void)fs.RemoveFile(data_dir + file);
  for (const AuxTable& table : AuxTableLayouts()) {
    if (!creator.CreateNew(data_dir + table.file, engine::kTableTypeFox,
                           int(table.fields.size()))) {
      continue;
    }
    for (const AuxField& f : table.fields)
      creator.CreateField(f.name, f.type, f.width, f.decimals);
    creator.CreateExec();
  }
}

}  // namespace pamiro::data
