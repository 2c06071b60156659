// TTable: the table component over a work area. Each operation checks the
// connection's state first and turns an engine failure into the error text
// the user sees.
#include "engine/components/ttable.h"

#include <algorithm>

#include "engine/components/engine_error.h"
#include "engine/components/tapollo.h"
#include "engine/components/tdatasource.h"
#include "platform/path.h"

namespace pamiro::engine {

// Keeps the settings of a table and, while it is open, the work area that does the reading, moving
// and appending. The settings can change only while the table is closed; Open then builds the work
// area and the field objects and applies the filters of the attached data sources. First merely
// sets a flag, and the move to the top happens in Eof or in the next call that goes through
// CheckedWorkArea. Failed statuses from the work area are raised as errors.
TTable::TTable(std::string name, platform::FileSystem& fs)
    : name_(std::move(name)), fs_(fs) {}

TTable::~TTable() {
  // The data sources hold a plain pointer to this table, which would dangle if it were not cleared
  // here.
  for (TDataSource* s : sources_) s->data_set_ = nullptr;
}

void TTable::Attach(TDataSource* source) { sources_.push_back(source); }
void TTable::Detach(TDataSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source),
                 sources_.end());
}

void TTable::CheckClosed() const {
  if (Active()) ThrowOpenDataset();
}

void TTable::SetDatabaseName(const std::string& dir) {
  CheckClosed();
  database_name_ = dir;
}

void TTable::SetTableName(const std::string& file) {
  CheckClosed();
  table_name_ = file;
}

void TTable::SetTableType(TableType type) {
  CheckClosed();
  table_type_ = type;
}

std::string TTable::FilePath() const {
  if (database_name_.empty()) return table_name_;
  // A drive name such as "C:" takes the table name straight after it.
  if (database_name_.back() == ':') return database_name_ + table_name_;
  return platform::JoinPath(database_name_, table_name_);
}

void TTable::ThrowClosed() { ThrowClosedDataset(); }

void TTable::ResolvePendingFirst() const {
  if (!first_pending_) return;
  first_pending_ = false;
  Status s = work_area_->GoTop();
  if (!s.ok()) ThrowTableError(kStatusIndexFailed, FilePath(), s);
}

bool TTable::Eof() const {
  // A closed table counts as being at its end, so a loop that runs until Eof stops instead of
  // raising an error.
  if (!work_area_) return true;
  ResolvePendingFirst();
  return work_area_->eof();
}

void TTable::Throw(const Status& s, int status) {
  ThrowTableError(status, FilePath(), s);
}

void TTable::Open() {
  if (Active()) return;
  const std::string path = FilePath();
  CheckEnginePath(path);
  if (table_name_.empty()) ThrowEngineError(kStatusOpenFailed);
  auto area = WorkArea::Open(fs_, path);
  if (!area.ok()) Throw(area.status(), kStatusOpenFailed);
  work_area_ = std::move(*area);
  fields_.clear();
  name_hits_.fill(NameHit{});
  for (size_t i = 0; i < work_area_->layout().fields.size(); ++i)
    fields_.push_back(std::make_unique<TField>(this, int(i)));
  try {
    for (TDataSource* s : sources_)
      for (TApollo* a : s->apollos())
        if (!a->filter().empty()) a->ApplyFilter(*work_area_);
    Status st = work_area_->GoTop();
    if (!st.ok()) Throw(st, kStatusOpenFailed);
  } catch (...) {
    Close();
    throw;
  }
}

void TTable::Close() {
  first_pending_ = false;
  if (!work_area_) return;
  Status s = work_area_->Close();
  work_area_.reset();
  fields_.clear();
  if (!s.ok()) Throw(s, kStatusWriteFailed);
}

void TTable::First() {
  CheckedWorkArea();
  first_pending_ = true;
}

void TTable::Last() {
  Status s = CheckedWorkArea().GoBottom();
  if (!s.ok()) Throw(s, kStatusIndexFailed);
}

void TTable::Next() {
  // After a First, CheckedWorkArea moves to the top before Skip runs, so the step starts from the
  // first visible record.
  Status s = CheckedWorkArea().Skip();
  if (!s.ok()) Throw(s, kStatusIndexFailed);
}

void TTable::Append() { CheckedWorkArea().BeginAppend(); }

void TTable::Post() {
  WorkArea& area = CheckedWorkArea();
  if (!area.appending()) ThrowNotEditing();
  Status s = area.Post();
  if (!s.ok()) Throw(s, kStatusWriteFailed);
}

void TTable::Refresh() {
  Status s = CheckedWorkArea().Refresh();
  if (!s.ok()) Throw(s, kStatusIndexFailed);
}

TField& TTable::FindFieldByName(std::string_view name) {
  if (!work_area_) ThrowFieldNotFound(name_, std::string(name));
  // The slot depends on length and first character: "NAME" gives (4 * 31 + 78) % 16 = 10. Names
  // that share a slot replace each other, and a failed lookup leaves the old entry untouched.
  NameHit& hit = name_hits_[NameSlot(name)];
  const int index = work_area_->layout().FindField(name);
  if (index < 0) ThrowFieldNotFound(name_, std::string(name));
  hit.name.assign(name);
  hit.index = index;
  return *fields_[size_t(index)];
}

}  // namespace pamiro::engine
