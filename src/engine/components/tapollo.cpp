// TApollo: engine operations on the table of the component's data source.
// Refusals that the callers examine come back as results (CreateNew,
// CreateExec, DbfDecrypt, Seek, TagArea, IndexTag), the engine's reason
// logged; state faults and failures of the files are raised.
#include "engine/components/tapollo.h"

#include <algorithm>

#include "common/ascii.h"
#include "engine/components/engine_error.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "engine/dbf/dbf_file.h"
#include "platform/path.h"

namespace pamiro::engine {
namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s) c = AsciiLower(c);
  return s;
}

}  // namespace

TApollo::TApollo(std::string name, TDataSource* source,
                 platform::FileSystem& fs)
    : name_(std::move(name)), fs_(fs) {
  SetDataSource(source);
}

TApollo::~TApollo() { SetDataSource(nullptr); }

// Leaving the old source before joining the new one keeps each source's list in step with
// data_source_. The source's destructor walks that list to clear the pointers back to it, so a
// missed Detach would leave a dead component in it.
void TApollo::SetDataSource(TDataSource* source) {
  if (data_source_) data_source_->Detach(this);
  data_source_ = source;
  if (data_source_) data_source_->Attach(this);
}

TTable* TApollo::Table() const {
  return data_source_ ? data_source_->DataSet() : nullptr;
}

// Looks the table up afresh on every call, since the data source can be given another table at any
// time. Having no source or no table raises the closed-dataset error.
WorkArea& TApollo::Area() {
  TTable* t = Table();
  if (!t) ThrowClosedDataset();
  return t->CheckedWorkArea();
}

void TApollo::ApplyFilter(WorkArea& area) {
  Status s = area.SetFilter(filter_);
  if (!s.ok()) ThrowTableError(kStatusBadExpression, area.path(), s);
}

int32_t TApollo::Count() {
  // The count is capped before the cast: 3,000,000,000 records come back as 2,147,483,647, not as
  // a negative number.
  return int32_t(std::min<uint32_t>(Area().record_count(), INT32_MAX));
}

uint16_t TApollo::FieldCount() {
  return uint16_t(Area().layout().fields.size());
}

std::string TApollo::FieldName(int i) {
  const auto& fields = Area().layout().fields;
  // The test for i < 1 comes first, so a negative i never reaches the cast to size_t. i = 1 reads
  // fields[0].
  if (i < 1 || size_t(i) > fields.size()) return "";
  return fields[size_t(i - 1)].name;
}

std::string TApollo::FieldType(const std::string& name) {
  CheckEngineText(name);
  const DbfLayout& layout = Area().layout();
  int i = layout.FindField(name);
  return i < 0 ? "" : std::string(1, layout.fields[size_t(i)].type);
}

std::string TApollo::PaddedString(const std::string& name) {
  CheckEngineText(name);
  // Called only for its check: it raises when there is no table, so Table() on the next line is
  // not null.
  Area();
  TField& field = Table()->FieldByName(name);
  std::string value = field.AsString();
  // A C field of width 10 holding "AB" gets 8 blanks. The size test also keeps the unsigned
  // subtraction from wrapping when the value is already as long as the field.
  if (field.DataType() == 'C' && value.size() < size_t(field.Size()))
    value.append(size_t(field.Size()) - value.size(), ' ');
  return value;
}

bool TApollo::IsEncrypted(int /*which*/) { return Area().encrypted(); }

void TApollo::SetPassword(const std::string& password) {
  CheckEngineText(password);
  Area().SetPassword(password);
}

bool TApollo::DbfDecrypt() {
  WorkArea& area = Area();
  Status s = area.Decrypt();
  if (!s.ok()) LogTableRefusal(area.path(), s);
  return s.ok();
}

int16_t TApollo::IndexTag(const std::string& index_file, const std::string& tag,
                          const std::string& expr, int option, bool descending,
                          const std::string& condition) {
  for (const std::string* text : {&index_file, &tag, &expr, &condition})
    CheckEngineText(*text);
  WorkArea& area = Area();
  if (!index_file.empty()) {
    // Only the table's own compound index is kept up to date with the table.
    std::string ext = LowerAscii(platform::BaseName(index_file))
                          .substr(platform::BaseStem(index_file).size());
    if (LowerAscii(platform::BaseStem(index_file)) !=
            LowerAscii(platform::BaseStem(area.path())) ||
        (!ext.empty() && ext != ".cdx"))
      return -1;
  }
  auto n =
      area.IndexTag(tag, expr, condition, (option & 0x01) != 0, descending);
  if (!n.ok()) {
    if (n.status().code() != Status::Code::kInvalidArgument)
      ThrowTableError(kStatusIndexFailed, area.path(), n.status());
    LogTableRefusal(area.path(), n.status());
    return -1;
  }
  Table()->set_index_name(area.TagName(*n));
  return int16_t(*n);
}

int16_t TApollo::IndexTagBeside(const std::string& tag, const std::string& expr,
                                int option, bool descending,
                                const std::string& condition) {
  for (const std::string* text : {&tag, &expr, &condition})
    CheckEngineText(*text);
  WorkArea& area = Area();
  Status s = area.StartTagBuild(tag, expr, condition, (option & 0x01) != 0,
                                descending);
  if (s.ok()) return 0;
  if (s.code() != Status::Code::kInvalidArgument)
    ThrowTableError(kStatusIndexFailed, area.path(), s);
  LogTableRefusal(area.path(), s);
  return -1;
}

void TApollo::FinishTagBuilds(bool wait) {
  WorkArea& area = Area();
  Status s = area.FinishTagBuilds(wait);
  if (!s.ok()) ThrowTableError(kStatusIndexFailed, area.path(), s);
}

int16_t TApollo::TagArea(const std::string& tag) {
  CheckEngineText(tag);
  WorkArea& area = Area();
  int n = area.OrderOfTag(tag);
  Status s = area.Refresh();
  if (!s.ok()) ThrowTableError(kStatusIndexFailed, area.path(), s);
  return int16_t(n);
}

int16_t TApollo::SetOrder(int n) {
  WorkArea& area = Area();
  // Returns before the index name is touched, so a refused order leaves the table's index name as
  // it was.
  if (!area.SetOrder(n).ok()) return -1;
  Table()->set_index_name(area.TagName(n));
  return int16_t(n);
}

bool TApollo::Seek(std::string_view key) {
  CheckEngineText(key);
  // A Seek decides the position by itself: a First just before it need not run.
  if (TTable* t = Table(); t && t->Active()) t->DiscardPendingFirst();
  WorkArea& area = Area();
  auto found = area.Seek(key);
  if (!found.ok())
    ThrowTableError(kStatusIndexFailed, area.path(), found.status());
  return *found;
}

int TApollo::Query(std::string_view expression) {
  CheckEngineText(expression);
  if (filter_ != expression) filter_.assign(expression);
  TTable* t = Table();
  if (!t || !t->Active()) return 0;
  WorkArea& area = t->CheckedWorkArea();
  ApplyFilter(area);
  Status s = area.Refresh();
  if (!s.ok()) ThrowTableError(kStatusIndexFailed, area.path(), s);
  return 1;
}

bool TApollo::CreateNew(const std::string& path, int table_type,
                        int field_count) {
  creating_.reset();
  // A path the engine cannot take is a refusal like any other: the caller
  // skips the table.
  if (path.empty() || !EnginePathFits(path)) return false;
  if (table_type != kTableTypeFox || field_count < 1 || field_count > 255)
    return false;
  creating_ = NewTable{path, field_count, {}};
  return true;
}

void TApollo::CreateField(const std::string& name, const std::string& type,
                          int width, int decimals) {
  // After a refused CreateNew there is no table to add to, and nothing to say.
  if (!creating_) return;
  CheckEngineText(name);
  CheckEngineText(type);
  FieldDef f;
  f.name = name;
  // Only the first byte of the type is used; an empty type becomes '?'.
  f.type = type.empty() ? '?' : type[0];
  // Clamped before narrowing: a width of 70000 becomes 65535 instead of wrapping to 4464, and -1
  // becomes 0.
  f.width = uint16_t(std::clamp(width, 0, 65535));
  f.decimals = uint8_t(std::clamp(decimals, 0, 255));
  creating_->fields.push_back(std::move(f));
}

bool TApollo::CreateExec() {
  if (!creating_) return false;
  NewTable def = std::move(*creating_);
  creating_.reset();
  if (int(def.fields.size()) != def.field_count) return false;
  auto file = DbfFile::Create(fs_, def.path, std::move(def.fields));
  if (!file.ok()) LogTableRefusal(def.path, file.status());
  return file.ok();  // the new file, which holds no record yet, closes here
}

}  // namespace pamiro::engine
