// Tables made through the engine's own components for workflow tests: a ledger
// in a fresh data directory, records appended one by one, rows read back.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"

namespace pamiro::testing {

struct LedgerRow {
  std::string gdate;  // YYYYMMDD or blank
  std::string georae, type, cont, state, who;
  std::string min, mout;  // number text, or "" for a blank field
  bool deleted = false;
};

// Creates DataDir + "/main.dbf" with the ledger's layout and these rows.
inline void WriteLedger(const std::string& data_dir,
                        const std::vector<LedgerRow>& rows) {
  engine::TApollo creator("Apollo9");
  creator.CreateNew(data_dir + "/main.dbf", engine::kTableTypeFox, 8);
  creator.CreateField("gdate", "D", 8, 0);
  creator.CreateField("georae", "C", 30, 0);
  creator.CreateField("type", "C", 30, 0);
  creator.CreateField("cont", "C", 40, 0);
  creator.CreateField("state", "C", 30, 0);
  creator.CreateField("who", "C", 30, 0);
  creator.CreateField("min", "N", 15, 0);
  creator.CreateField("mout", "N", 15, 0);
  creator.CreateExec();
  engine::TTable table("Ledger");
  table.SetDatabaseName(data_dir);
  table.SetTableName("main.dbf");
  table.Open();
  for (const LedgerRow& r : rows) {
    table.Append();
    table.FieldByName("gdate").SetAsString(r.gdate);
    table.FieldByName("georae").SetAsString(r.georae);
    table.FieldByName("type").SetAsString(r.type);
    table.FieldByName("cont").SetAsString(r.cont);
    table.FieldByName("state").SetAsString(r.state);
    table.FieldByName("who").SetAsString(r.who);
    table.FieldByName("min").SetAsString(r.min);
    table.FieldByName("mout").SetAsString(r.mout);
    table.Post();
  }
  table.Close();
  // The engine offers no deletion: mark deleted records in the file's bytes.
  std::fstream file(data_dir + "/main.dbf",
                    std::ios::in | std::ios::out | std::ios::binary);
  unsigned char head[12];
  file.read(reinterpret_cast<char*>(head), sizeof head);
  const size_t header_len = head[8] | (head[9] << 8),
               record_len = head[10] | (head[11] << 8);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].deleted) continue;
    file.seekp(std::streamoff(header_len + i * record_len));
    file.put('*');
  }
}

// Every record of a table in record order (deleted ones too), each as the
// AsString values of the named fields joined by '|'.
inline std::vector<std::string> ReadRows(
    const std::string& data_dir, const std::string& file,
    const std::vector<std::string>& fields) {
  engine::TTable table("Reader");
  table.SetDatabaseName(data_dir);
  table.SetTableName(file);
  table.Open();
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) row += "|";
      row += table.FieldByName(fields[i]).AsString();
    }
    rows.push_back(row);
  }
  table.Close();
  return rows;
}

}  // namespace pamiro::testing
