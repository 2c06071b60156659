// TApollo: the engine component of a table connection. It acts on the table
// of its data source (counts, field facts, orders and tags, seeks, filters,
// encryption) and creates new tables. It holds its filter text, which the
// table sets again at every Open, and the definition of the table that its
// last CreateNew started.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbf/field_def.h"
#include "platform/file_system.h"

namespace pamiro::engine {

class TDataSource;
class TTable;
class WorkArea;

class TApollo {
 public:
  explicit TApollo(std::string name = "", TDataSource* source = nullptr,
                   platform::FileSystem& fs = platform::FileSystem::Default());
  ~TApollo();
  TApollo(const TApollo&) = delete;
  TApollo& operator=(const TApollo&) = delete;

  const std::string& Name() const { return name_; }
  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);

  // ---- on the bound table; "… on a closed dataset" when it is closed
  int32_t Count();  // records in the file, deleted ones included
  uint16_t FieldCount();
  std::string FieldName(int i);  // 1-based; "" out of range
  std::string FieldType(
      const std::string& name);  // "C", "N", …; "" for no such field
  // AsString of the field, blank-filled to the width for a C field.
  std::string PaddedString(const std::string& name);
  // Whether the table's file is encrypted (its header's flag). `which` is the
  // component interface's choice of what is asked about; 0 asks about the
  // table, and the tool passes only 0. The table is all this engine encrypts,
  // so one answer serves: another `which` gets the table's answer too.
  bool IsEncrypted(int which);
  // Sets the password (cp949 bytes) the table's encrypted records are read
  // with from the next Refresh on, and that DbfDecrypt uses.
  void SetPassword(const std::string& password);
  // Rewrites the table without encryption, atomically (never half-decrypted).
  // False without a password, for a plain table, or when it fails; the reason
  // goes to the detail log.
  bool DbfDecrypt();
  // Builds a tag in the table's own .cdx (created when absent; `index_file`
  // must be empty or name that file), makes it controlling and goes to the
  // first record. Returns its order number, or -1 when the engine refuses the
  // name or the expressions (the reason goes to the detail log). Option bit
  // 0x01: unique.
  int16_t IndexTag(const std::string& index_file, const std::string& tag,
                   const std::string& expr, int option, bool descending,
                   const std::string& condition);
  // IndexTag for a tag of the table's own .cdx whose keys are made and sorted
  // on another thread while the table stays in use here; the order and the
  // current record do not change. The tag appears at FinishTagBuilds (or
  // before anything changes the table). 0, or -1 when the engine refuses the
  // name or the expressions (the reason goes to the detail log).
  int16_t IndexTagBeside(const std::string& tag, const std::string& expr,
                         int option, bool descending,
                         const std::string& condition);
  // Writes the tags IndexTagBeside started whose keys are ready; with `wait`,
  // all of them. A failed build is raised as IndexTag's failure is.
  void FinishTagBuilds(bool wait);
  // Order number of the tag among the table's tags, 0 when none.
  int16_t TagArea(const std::string& tag);
  // Makes order n controlling (0: record order); n, or -1 when there is no such
  // order (the order is then unchanged). The table's index name follows.
  int16_t SetOrder(int n);
  // Searches the controlling order; false leaves Eof true and the last
  // visible record current.
  bool Seek(std::string_view key);
  // Sets the filter text; applied at once when the table is open (the result
  // is then 1) and at every later Open; 0 when the table is closed.
  int Query(std::string_view expression);
  const std::string& filter() const { return filter_; }

  // ---- creating a table, whatever table the component is bound to
  // Starts the definition of a new table file. False, raising nothing, when
  // the engine refuses: an empty path or one that does not fit
  // (EnginePathFits, engine_error.h), a type other
  // than the FoxPro one, a field count outside 1..255.
  bool CreateNew(const std::string& path, int table_type, int field_count);
  // Adds a field to the table the last CreateNew started; after a refused
  // CreateNew (or a CreateExec) it does nothing and raises nothing.
  void CreateField(const std::string& name, const std::string& type, int width,
                   int decimals);
  // Writes the started table and closes it. False when nothing was started,
  // when the fields do not match the count or the file cannot be written (the
  // engine's reason then goes to the detail log).
  bool CreateExec();

 private:
  friend class TDataSource;
  friend class TTable;
  TTable* Table() const;
  WorkArea& Area();
  // Sets the filter in the open table's work area (raises when it does not
  // compile).
  void ApplyFilter(WorkArea& area);

  std::string name_;
  TDataSource* data_source_ = nullptr;
  platform::FileSystem& fs_;
  std::string filter_;
  struct NewTable {
    std::string path;
    int field_count = 0;
    std::vector<FieldDef> fields;
  };
  std::optional<NewTable> creating_;
};

}  // namespace pamiro::engine
