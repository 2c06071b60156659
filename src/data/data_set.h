// The tables of the data directory and their layouts, the one list that the
// re-creation, the indexes, the restore, the in-use check, the safety copy,
// the preflight, the rollback and the data module read. Names are bare and
// lower-case, as the tool creates them; the file system matches them without
// regard to case.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace pamiro::data {

inline constexpr const char* kLedgerTable = "main.dbf";
inline constexpr const char* kLedgerIndex = "main.cdx";

struct TableField {
  const char* name;
  const char* type;
  int width;
  int decimals;
};

// An auxiliary table: its file, its index file and the one tag of that
// index, whose key is the field of the same name.
struct AuxTable {
  const char* table;
  const char* index;
  const char* tag;
  std::span<const TableField> fields;
};

inline constexpr TableField kGeoraeFields[] = {{"georae", "C", 30, 0},
                                               {"chck", "C", 1, 2}};
inline constexpr TableField kTypeFields[] = {{"type", "C", 30, 0},
                                             {"inout", "C", 1, 0},
                                             {"code", "C", 5, 0},
                                             {"chck", "C", 1, 0}};
inline constexpr TableField kContFields[] = {{"cont", "C", 40, 0},
                                             {"type", "C", 30, 0},
                                             {"code", "C", 5, 0},
                                             {"chck", "C", 1, 0}};
inline constexpr TableField kStateFields[] = {{"state", "C", 30, 0},
                                              {"chck", "C", 1, 0}};
inline constexpr TableField kWhoFields[] = {{"who", "C", 30, 0},
                                            {"chck", "C", 1, 0}};
inline constexpr TableField kTongFields[] = {{"code", "C", 54, 0},
                                             {"tin", "N", 15, 0},
                                             {"tout", "N", 15, 0},
                                             {"trest", "N", 15, 0}};

// The six auxiliary tables in the order they are created.
inline constexpr AuxTable kAuxTables[] = {
    {"georae.dbf", "georae.cdx", "georae", kGeoraeFields},
    {"type.dbf", "type.cdx", "type", kTypeFields},
    {"cont.dbf", "cont.cdx", "cont", kContFields},
    {"state.dbf", "state.cdx", "state", kStateFields},
    {"who.dbf", "who.cdx", "who", kWhoFields},
    {"tong.dbf", "tong.cdx", "code", kTongFields},
};

// Positions in kAuxTables.
enum AuxTableNumber : size_t { kGeorae, kType, kCont, kState, kWho, kTong };

// The order of the connections (connections.h): the order in which the
// auxiliary indexes are made, and, after the ledger's, deleted.
inline constexpr AuxTableNumber kAuxConnectionOrder[] = {
    kGeorae, kType, kCont, kWho, kState, kTong};

// An index file of georae that earlier versions left; deleted with the
// auxiliary tables' own before they are created again.
inline constexpr const char* kOldGeoraeIndex = "sp_ord.cdx";

// The ledger and the six auxiliary tables, in creation order: what a repair
// replaces and its safety copy holds.
inline constexpr std::array<const char*, 7> kDataSetTables = [] {
  std::array<const char*, 7> tables{kLedgerTable};
  for (size_t i = 0; i < std::size(kAuxTables); ++i)
    tables[i + 1] = kAuxTables[i].table;
  return tables;
}();

// The tables the in-use check opens with no sharing, in this order.
inline constexpr const char* kInUseChecked[] = {
    kLedgerTable, kAuxTables[kCont].table, kAuxTables[kTong].table};

}  // namespace pamiro::data
