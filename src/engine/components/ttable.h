// TTable: the table component of a table connection. It names a DBF file by
// directory and file name, opens it (with its structural .cdx) through a work
// area of the engine, moves its current record, appends records and hands out
// its fields. Failures are raised as pamiro::Error with the users' texts.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/tfield.h"
#include "engine/table/work_area.h"
#include "platform/file_system.h"

namespace pamiro::engine {

class TDataSource;

enum class TableType { ttSXFOX };
// The engine's number of the FoxPro table type (DBF with a compound .cdx).
inline constexpr int kTableTypeFox = 2;

class TTable {
 public:
  explicit TTable(std::string name = "",
                  platform::FileSystem& fs = platform::FileSystem::Default());
  // A table destroyed while open is closed by its work area's destructor,
  // which can only log a failure: owners call Close first.
  ~TTable();
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;

  const std::string& Name() const { return name_; }

  // Settings; changing one while open raises "… on an open dataset".
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& dir);
  const std::string& TableName() const { return table_name_; }
  void SetTableName(const std::string& file);
  TableType GetTableType() const { return table_type_; }
  void SetTableType(TableType type);
  // DatabaseName and TableName joined by the platform's separator, directly
  // when DatabaseName already ends with a separator or ':'.
  std::string FilePath() const;

  // Opens the file: "IDAPI Error : 10024" when it cannot be opened (missing,
  // damaged, a damaged index), and the table stays closed; the engine's reason
  // goes to the detail log with the table's path. The filters of the engine
  // components bound to the table are set again. Open when open: nothing.
  void Open();
  // Closes table and index; nothing when closed. A record begun by Append and
  // not posted is dropped. What waits to be written (appended records, the
  // index's changed pages, the tags still being built) is written first
  // (WorkArea::Close); when that fails the table is closed all the same and
  // "IDAPI Error : 10025" is raised, the reason in the detail log.
  void Close();
  bool Active() const { return work_area_ != nullptr; }
  void SetActive(bool active) { active ? Open() : Close(); }

  // Navigation in the controlling order (raise "… on a closed dataset" when
  // closed).
  void First();
  void Last();  // Eof() is then true
  void Next();
  // Whether the position is past the last visible record. A question only: it
  // never moves the current record. After a First it finishes the walk to the
  // first visible record that First left pending (a Seek right after a First
  // decides the position by itself, so First does not walk at once); that
  // record is the one First made current, so nothing a caller can read
  // changes.
  bool Eof() const;
  void Append();
  void Post();
  void Refresh();

  // The field of that name in any letter case; "<Name>: Field '<name>' not
  // found" when the table lacks it or is closed.
  TField& FieldByName(std::string_view name) {
    const NameHit& hit = name_hits_[NameSlot(name)];
    if (work_area_ && hit.index >= 0 && SameName(hit.name, name))
      return *fields_[size_t(hit.index)];
    return FindFieldByName(name);
  }

  // The name of the tag last made controlling through IndexTag or SetOrder;
  // kept across Close and Open.
  const std::string& IndexName() const { return index_name_; }
  void set_index_name(const std::string& name) { index_name_ = name; }

  // For the engine components: the open work area, or null when closed.
  WorkArea* work_area() { return work_area_.get(); }
  // Raises "… on a closed dataset" when closed.
  WorkArea& CheckedWorkArea() {
    if (!work_area_) ThrowClosed();
    if (first_pending_) ResolvePendingFirst();
    return *work_area_;
  }

 private:
  friend class TDataSource;
  friend class TApollo;
  void Attach(TDataSource* source);
  void Detach(TDataSource* source);
  void CheckClosed() const;
  [[noreturn]] static void ThrowClosed();
  // First is carried out when something next depends on the position, so that
  // a Seek that follows it at once costs no walk to the first visible record
  // (under a filter that walk reads every row the filter hides).
  void ResolvePendingFirst() const;
  void DiscardPendingFirst() { first_pending_ = false; }
  void Throw(const Status& s, int status);

  std::string name_;
  platform::FileSystem& fs_;
  std::string database_name_;
  std::string table_name_;
  TableType table_type_ = TableType::ttSXFOX;
  std::string index_name_;
  std::unique_ptr<WorkArea> work_area_;
  mutable bool first_pending_ = false;
  std::vector<std::unique_ptr<TField>> fields_;
  // Names FieldByName was asked for and the fields they named, while open:
  // the same few names are asked for record after record.
  struct NameHit {
    std::string name;
    int index = -1;
  };
  static constexpr size_t kNameHits = 16;
  std::array<NameHit, kNameHits> name_hits_;
  static size_t NameSlot(std::string_view name) {
    return (name.size() * 31 + (name.empty() ? 0u : unsigned(name[0]))) %
           kNameHits;
  }
  // Names are a few bytes: compared as two overlapping words, the first and
  // the last bytes of the name, rather than byte by byte.
  static bool SameName(const std::string& known, std::string_view name) {
    const size_t n = name.size();
    if (known.size() != n) return false;
    const char* a = known.data();
    const char* b = name.data();
    auto same = [&](auto word) {
      decltype(word) x, y, z, w;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      std::memcpy(&z, a + n - sizeof z, sizeof z);
      std::memcpy(&w, b + n - sizeof w, sizeof w);
      return x == y && z == w;
    };
    if (n >= 4 && n <= 8) return same(uint32_t{});
    if (n >= 2 && n <= 3) return same(uint16_t{});
    return n == 0 || std::memcmp(a, b, n) == 0;
  }
  // FieldByName past its kept names: looks the name up and keeps it.
  TField& FindFieldByName(std::string_view name);
  std::vector<TDataSource*> sources_;
};

}  // namespace pamiro::engine
