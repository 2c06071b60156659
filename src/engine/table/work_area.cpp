// WorkArea: navigation over the visible records of one table in its
// controlling order. Movement has two primitives, record number and tag
// cursor; visibility (deleted records, filter) is decided by Visible() alone.
// A descending tag is the ascending tree walked backwards.
#include "engine/table/work_area.h"

#include <algorithm>
#include <cstring>

#include "common/ascii.h"
#include "common/detail_log.h"
#include "engine/cdx/key_codec.h"
#include "engine/dbf/field_codec.h"
#include "engine/expr/date_math.h"
#include "engine/settings/engine_settings.h"
#include "platform/path.h"

namespace pamiro::engine {
namespace {

bool DeletedFlag(char c) { return crypt::IsDeletedFlag(uint8_t(c)); }

}  // namespace

WorkArea::WorkArea(platform::FileSystem& fs, std::unique_ptr<DbfFile> dbf)
    : fs_(fs), dbf_(std::move(dbf)) {
  blank_.assign(dbf_->layout().record_len, ' ');
  current_ = blank_;
}

WorkArea::~WorkArea() {
  if (!closed_) {
    Status built = FinishTagBuilds(true);
    if (!built.ok()) LogDetail(path(), "at close: " + built.message());
    Status flushed = Flush();
    if (!flushed.ok()) LogDetail(path(), "at close: " + flushed.message());
  }
  if (key_) WipeKey(&*key_);
}

Status WorkArea::Close() {
  // The order in which closing a table has always written.
  Status s = Flush();
  Status built = FinishTagBuilds(true);
  Status flushed = Flush();
  closed_ = true;
  if (!s.ok()) return s;
  if (!built.ok()) return built;
  if (!flushed.ok()) return flushed;
  return SyncWritten();
}

Status WorkArea::SyncWritten() {
  // A table closed is on the disk: the records first, then the index pages
  // that point at them. A file this work area only read is left alone.
  Status s = dbf_->Sync();
  if (s.ok() && index_) s = index_->Sync();
  return s;
}

Status WorkArea::Flush() {
  // Records before the index pages that point at them.
  Status s = dbf_->FlushAppends();
  if (!s.ok()) return s;
  return index_ ? index_->Flush() : Status::OK();
}

Result<std::unique_ptr<WorkArea>> WorkArea::Open(platform::FileSystem& fs,
                                                 const std::string& path) {
  std::string real = fs.Resolve(path);
  // A partial copy left by an interrupted decryption goes, unless a decryption
  // holds it right now; one we cannot remove harms nothing.
  const std::string temp = crypt::DecryptTempPath(real);
  if (fs.FileExists(temp) && !fs.IsHeld(temp)) (void)fs.RemoveFile(temp);
  auto dbf = DbfFile::Open(fs, real);
  if (!dbf.ok()) return dbf.status();
  std::unique_ptr<WorkArea> wa(new WorkArea(fs, std::move(*dbf)));
  Status s = wa->OpenIndex();
  if (!s.ok()) return s;
  return wa;
}

cdx::IndexOptions WorkArea::IndexFileOptions() {
  cdx::IndexOptions options;
  // Records go to the table file before any index page that may name them.
  options.before_write = [this] { return dbf_->FlushAppends(); };
  return options;
}

Status WorkArea::OpenIndex() {
  std::string cdx = platform::WithExtension(path(), ".cdx");
  if (!fs_.FileExists(cdx)) return Status::OK();
  // Table and index are writable together or not at all: a table that may not
  // be written keeps its index as it is, and an index that may not be written
  // could not follow the table's changes.
  cdx::IndexOptions options = IndexFileOptions();
  options.read_only = dbf_->read_only();
  auto index = cdx::IndexFile::Open(fs_, cdx, options);
  // The index layer names the file in every failure; the kind stays, so an
  // index that cannot be read is not reported as a damaged one.
  if (!index.ok()) return index.status();
  index_ = std::move(*index);
  if (index_->read_only() && !dbf_->read_only()) {
    auto reopened = DbfFile::Open(fs_, path(), /*read_only=*/true);
    if (!reopened.ok()) return reopened.status();
    dbf_ = std::move(*reopened);
  }
  return LoadTags();
}

Status WorkArea::LoadTags() {
  ForgetSeeks();
  tags_.clear();
  cursor_.reset();
  order_ = 0;
  for (int n = 1; n <= index_->tag_count(); ++n) {
    auto tag = CompileTagKey(index_->tag(n), layout(), blank_);
    // The key expression is stored in the index: one that does not compile
    // against this table is damage.
    if (!tag.ok()) return Status::Corruption(tag.status().message());
    Status s = index_->SetKeyType(n, tag->type);
    if (!s.ok()) return s;
    tags_.push_back(std::move(*tag));
  }
  return Status::OK();
}

Status WorkArea::Load(uint32_t recno, std::string* out) {
  // The record as View() gives it, copied into a buffer of its size in place.
  const char* rec = nullptr;
  Status s = View(recno, &rec);
  if (!s.ok()) return s;
  const size_t len = layout().record_len;
  if (out->size() == len) {
    std::memcpy(out->data(), rec, len);
  } else {
    out->assign(rec, len);
  }
  return s;
}

Status WorkArea::View(uint32_t recno, const char** out) {
  Status s = dbf_->ViewRecord(recno, out);
  if (!s.ok() || !key_) return s;
  if (!crypt::IsEncryptedFlag(uint8_t((*out)[0]))) return s;
  probe_.assign(*out, layout().record_len);
  crypt::DecryptRecord(*key_, reinterpret_cast<uint8_t*>(probe_.data()),
                       probe_.size());
  *out = probe_.data();
  return s;
}

Status WorkArea::Visible(uint32_t recno, bool* visible,
                         const std::string_view* key, const char** viewed) {
  *visible = false;
  if (viewed) *viewed = nullptr;
  if (recno == 0 || recno > record_count())
    return Status::OK();  // an index entry without its record
  const bool hide_deleted = Settings().deleted;
  if (!hide_deleted && !filter_) {
    *visible = true;
    return Status::OK();
  }
  const bool exact = Settings().exact;
  if (key && key_filter_ &&
      !filter_->direct->TestField(key->substr(0, filter_->direct->width),
                                  exact))
    return Status::OK();
  // A small table's answers under its filter are kept: a seek among many rows
  // the filter hides asks about the same rows again and again.
  uint8_t* memo = nullptr;
  if (filter_ && SmallTable()) {
    memo = filter_->visible.Slot(recno, hide_deleted, exact);
    if (*memo != VisibilityMemo::kUnknown) {
      *visible = *memo == VisibilityMemo::kShown;
      return Status::OK();
    }
  }
  const char* rec = nullptr;
  Status s = View(recno, &rec);
  if (!s.ok()) return s;
  if (viewed) *viewed = rec;
  const bool shown = Shows(filter_, rec, recno, hide_deleted, exact);
  if (memo) *memo = shown ? VisibilityMemo::kShown : VisibilityMemo::kHidden;
  *visible = shown;
  return Status::OK();
}

bool WorkArea::Shows(CompiledFilter* filter, const char* rec, uint32_t recno,
                     bool hide_deleted, bool exact) {
  if (hide_deleted && DeletedFlag(rec[0])) return false;
  if (!filter) return true;
  if (filter->direct) return filter->direct->Test(rec, exact);
  EvalContext ctx{rec, recno, exact};
  return filter->expression.Test(ctx);
}

void WorkArea::ForgetVisibility() {
  for (auto& [text, filter] : compiled_filters_) filter->visible.Clear();
  ForgetSeeks();
}

Status WorkArea::CursorVisible(bool* visible, const char** viewed) {
  const std::string_view key = cursor_->key();
  return Visible(cursor_->recno(), visible, &key, viewed);
}

void WorkArea::ReadAheadFromCursor() {
  if (!cursor_->valid() || SmallTable()) return;
  const uint32_t recno = cursor_->recno();
  if (recno == 0 || recno > record_count() || dbf_->InReadAhead(recno)) return;
  // The records of the entries from the one the walk stands on, as the walk
  // will reach them.
  std::vector<uint32_t> recnos;
  const size_t want = dbf_->ReadAheadCapacity();
  recnos.reserve(std::min<size_t>(want, record_count()));
  // Reading ahead only saves reads: a failure here leaves the reads to the
  // walk itself, which reports what it meets.
  (void)cursor_->GatherRecnos(!controlling()->info.descending, want, &recnos);
  if (!recnos.empty()) (void)dbf_->ReadAhead(recnos);
}

void WorkArea::MatchKeyFilter() {
  key_filter_ = false;
  if (!filter_ || !filter_->direct || order_ == 0) return;
  const TagKey& tag = tags_[size_t(order_ - 1)];
  uint32_t offset = 0;
  uint16_t width = 0;
  key_filter_ = tag.type == cdx::KeyType::kCharacter && tag.key &&
                tag.key->IsField(&offset, &width) &&
                offset == filter_->direct->offset &&
                width == filter_->direct->width && tag.info.key_len == width;
}

Status WorkArea::SetCurrent(uint32_t recno, const char* viewed) {
  if (viewed) {
    const size_t len = layout().record_len;
    if (current_.size() == len) {
      std::memcpy(current_.data(), viewed, len);
    } else {
      current_.assign(viewed, len);
    }
  } else {
    Status s = Load(recno, &current_);
    if (!s.ok()) return s;
  }
  recno_ = recno;
  eof_ = false;
  return Status::OK();
}

void WorkArea::ClearCurrent() {
  recno_ = 0;
  current_ = blank_;
  eof_ = true;
}

Status WorkArea::CursorEdge(bool first) {
  bool ascending = !controlling()->info.descending;
  return first == ascending ? cursor_->First() : cursor_->Last();
}

Status WorkArea::Step(bool forward) {
  bool ascending = !controlling()->info.descending;
  return forward == ascending ? cursor_->Next() : cursor_->Prev();
}

Status WorkArea::PlaceCursor() {
  if (cursor_->valid() && cursor_->recno() == recno_) return Status::OK();
  EvalContext ctx{current_.data(), recno_, Settings().exact};
  controlling()->Make(ctx, &key_bytes_);
  return cursor_->SeekExact(key_bytes_, recno_);
}

Status WorkArea::GoTop() {
  appending_ = false;
  bool visible = false;
  if (order_ == 0) {
    for (uint32_t r = 1; r <= record_count(); ++r) {
      Status s = Visible(r, &visible);
      if (!s.ok()) return s;
      if (visible) return SetCurrent(r);
    }
    ClearCurrent();
    return Status::OK();
  }
  const char* viewed = nullptr;
  Status s = CursorEdge(true);
  while (s.ok() && cursor_->valid()) {
    s = CursorVisible(&visible, &viewed);
    if (s.ok() && visible) return SetCurrent(cursor_->recno(), viewed);
    if (s.ok()) s = Step(true);
  }
  if (s.ok()) ClearCurrent();
  return s;
}

const KeptBottoms::Bottom* WorkArea::FindBottom() const {
  return bottoms_.Find(filter_, order_, Settings().deleted, Settings().exact);
}

void WorkArea::KeepBottom() {
  KeptBottoms::Bottom b{filter_,          order_, Settings().deleted,
                        Settings().exact, recno_, {}};
  if (recno_ != 0) {
    EvalContext ctx{current_.data(), recno_, b.exact};
    controlling()->Make(ctx, &b.key);
  }
  bottoms_.Keep(std::move(b));
}

Status WorkArea::GoBottom() {
  appending_ = false;
  const bool keep = order_ > 0 && !controlling()->info.unique;
  if (keep) {
    if (const KeptBottoms::Bottom* b = FindBottom()) {
      if (b->recno == 0) {
        ClearCurrent();
      } else {
        Status s = SetCurrent(b->recno);
        if (!s.ok()) return s;
      }
      eof_ = true;
      return Status::OK();
    }
  }
  bool visible = false;
  Status s;
  if (order_ == 0) {
    for (uint32_t r = record_count(); r >= 1 && !visible; --r) {
      s = Visible(r, &visible);
      if (!s.ok()) return s;
      if (visible) s = SetCurrent(r);
    }
  } else {
    s = CursorEdge(false);
    while (s.ok() && cursor_->valid() && !visible) {
      s = CursorVisible(&visible);
      if (s.ok()) s = visible ? SetCurrent(cursor_->recno()) : Step(false);
    }
  }
  if (!s.ok()) return s;
  if (!visible) ClearCurrent();
  eof_ = true;
  if (keep) KeepBottom();
  return Status::OK();
}

Status WorkArea::Skip() {
  appending_ = false;
  if (eof_) return Status::OK();
  bool visible = false;
  const char* viewed = nullptr;
  if (order_ == 0) {
    for (uint32_t r = recno_ + 1; r <= record_count(); ++r) {
      Status s = Visible(r, &visible, nullptr, &viewed);
      if (!s.ok()) return s;
      if (visible) return SetCurrent(r, viewed);
    }
    eof_ = true;
    return Status::OK();
  }
  Status s = PlaceCursor();
  if (s.ok()) s = Step(true);
  if (s.ok()) ReadAheadFromCursor();
  while (s.ok() && cursor_->valid()) {
    s = CursorVisible(&visible, &viewed);
    if (s.ok() && visible) return SetCurrent(cursor_->recno(), viewed);
    if (s.ok()) s = Step(true);
  }
  if (s.ok()) eof_ = true;
  return s;
}

void WorkArea::SeekBytes(const TagKey& tag, std::string_view key,
                         std::string* out) const {
  switch (tag.type) {
    case cdx::KeyType::kCharacter:
      out->assign(key.substr(0, tag.info.key_len));
      return;
    case cdx::KeyType::kDate:
      // "YYYYMMDD"; blanks (or nothing but blanks) seek the empty date.
      if (key.empty()) {
        out->clear();
      } else {
        *out = cdx::EncodeDateKey(JulianFromDtos(key));
      }
      return;
    case cdx::KeyType::kNumeric:
      if (key.empty()) {
        out->clear();
      } else {
        *out = cdx::EncodeNumericKey(NumericFieldValue(key));
      }
      return;
    case cdx::KeyType::kLogical:
      if (key.empty()) {
        out->clear();
      } else {
        out->assign(1, (key[0] == 'T' || key[0] == 't') ? 'T' : 'F');
      }
      return;
  }
  out->assign(key);
}

bool WorkArea::SeekMemoKey(std::string_view key) {
  if (!SmallTable() || key.size() > kMaxSeekMemoKey) return false;
  const uintptr_t filter = reinterpret_cast<uintptr_t>(filter_);
  const EngineSettings& settings = Settings();
  char* out = seek_memo_key_;
  std::memcpy(out, &filter, sizeof filter);
  out[sizeof filter] = char(order_);
  out[sizeof filter + 1] = char(settings.deleted);
  out[sizeof filter + 2] = char(settings.exact);
  if (!key.empty()) std::memcpy(out + kSeekMemoHead, key.data(), key.size());
  seek_memo_key_size_ = kSeekMemoHead + key.size();
  return true;
}

Result<bool> WorkArea::Seek(std::string_view key) {
  if (!SeekMemoKey(key)) return SeekInOrder(key);
  SeekEra& era = filter_ ? filter_->seeks : unfiltered_seeks_;
  SeekMemo::Outcome* known = seek_memo_.Find(seek_memo_key());
  if (known && known->generation == era.generation()) {
    appending_ = false;
    const SeekMemo::Outcome outcome = *known;
    if (outcome.recno == 0) {
      ClearCurrent();
    } else {
      Status s = SetCurrent(outcome.recno);
      if (!s.ok()) return s;
      eof_ = !outcome.found;
    }
    return outcome.found;
  }
  // The search leaves seek_memo_key_ and the memo as they are.
  auto found = SeekInOrder(key);
  if (found.ok()) {
    const SeekMemo::Outcome outcome{recno_, *found, era.generation()};
    era.NoteKept(Settings().deleted, Settings().exact);
    if (known) {
      *known = outcome;  // one of an earlier generation
    } else {
      if (seek_memo_.size() >= kMaxSeekMemo) seek_memo_.Clear();
      seek_memo_.Add(seek_memo_key(), outcome);
    }
  }
  return found;
}

Result<bool> WorkArea::SeekInOrder(std::string_view key) {
  appending_ = false;
  bool found = false;
  if (order_ > 0) {
    TagKey& tag = *controlling();
    SeekBytes(tag, key, &seek_bytes_);
    const std::string& want = seek_bytes_;
    auto matches = [&] {
      return cursor_->valid() && cursor_->key().substr(0, want.size()) == want;
    };
    Status s;
    if (!tag.info.descending) {
      s = cursor_->Seek(want);
    } else {
      // Walking backwards the first match is the last stored entry with the
      // prefix.
      std::string upper = want;
      upper.resize(tag.info.key_len, char(0xFF));
      s = cursor_->Seek(upper);
      while (s.ok() && matches()) s = cursor_->Next();
      if (s.ok()) s = cursor_->valid() ? cursor_->Prev() : cursor_->Last();
    }
    bool visible = false;
    const char* viewed = nullptr;
    while (s.ok() && matches()) {
      s = CursorVisible(&visible, &viewed);
      if (!s.ok() || visible) break;
      s = Step(true);
    }
    if (!s.ok()) return s;
    if (visible && matches()) {
      s = SetCurrent(cursor_->recno(), viewed);
      if (!s.ok()) return s;
      found = true;
    }
  }
  if (!found) {
    Status s = GoBottom();
    if (!s.ok()) return s;
    s = Skip();
    if (!s.ok()) return s;
  }
  return found;
}

Status WorkArea::Refresh() {
  if (appending_ || recno_ == 0) return Status::OK();
  if (recno_ > record_count()) {
    ClearCurrent();
    return Status::OK();
  }
  return Load(recno_, &current_);
}

std::string WorkArea::TagName(int n) const {
  if (n < 1 || n > tag_count()) return "";
  return tags_[size_t(n - 1)].info.name;
}

int WorkArea::OrderOfTag(std::string_view name) const {
  return index_ ? index_->FindTag(name) : 0;
}

Status WorkArea::SetOrder(int n) {
  if (n < 0 || n > tag_count())
    return Status::InvalidArgument("no order " + std::to_string(n));
  order_ = n;
  cursor_ = n > 0 ? index_->NewCursor(n) : nullptr;
  dbf_->DropReadAhead();
  MatchKeyFilter();
  return Status::OK();
}

Result<cdx::TagInfo> WorkArea::NewTagInfo(std::string_view name,
                                          std::string_view key_expr,
                                          std::string_view for_expr,
                                          bool unique, bool descending) const {
  if (name.empty() || name.size() > 10)
    return Status::InvalidArgument("tag name must have 1 to 10 bytes");
  cdx::TagInfo info;
  for (char c : name) {
    if (!IsAsciiAlnum(c) && c != '_')
      return Status::InvalidArgument("bad tag name " + std::string(name));
    info.name.push_back(AsciiUpper(c));
  }
  info.key_expr = std::string(key_expr);
  info.for_expr = std::string(for_expr);
  info.unique = unique;
  info.descending = descending;
  return info;
}

// The table's own compound index, created when it has none yet. Refused
// before anything is made: no index file beside a read-only table.
Status WorkArea::EnsureIndexFile() {
  if (read_only()) return Status::IOError(path() + ": opened read-only");
  if (index_) return Status::OK();
  auto created = cdx::IndexFile::Create(
      fs_, platform::WithExtension(path(), ".cdx"), IndexFileOptions());
  if (!created.ok()) return created.status();
  index_ = std::move(*created);
  return dbf_->SetTableFlags(uint8_t(layout().table_flags | 0x01));
}

Result<int> WorkArea::IndexTag(std::string_view name, std::string_view key_expr,
                               std::string_view for_expr, bool unique,
                               bool descending) {
  appending_ = false;
  if (Status s = FinishTagBuilds(true); !s.ok()) return s;
  auto info = NewTagInfo(name, key_expr, for_expr, unique, descending);
  if (!info.ok()) return info.status();
  auto tag = CompileTagKey(*info, layout(), blank_);
  if (!tag.ok()) return tag.status();
  if (Status s = EnsureIndexFile(); !s.ok()) return s;
  dbf_->DropReadAhead();
  auto builder = index_->StartTag(tag->info, tag->type, record_count());
  if (!builder.ok()) return builder.status();
  // Every record is read once, in order, straight from the file rather than
  // one record at a time through the block cache.
  Status fed = dbf_->FlushAppends();
  if (fed.ok()) fed = AddTableKeys(BuildTable(), *tag, **builder);
  if (!fed.ok()) return fed;
  auto finished = (*builder)->Finish();
  Status s = finished.ok() ? index_->Flush() : finished.status();
  Status reload = LoadTags();
  if (!s.ok()) return s;
  if (!reload.ok()) return reload;
  s = SetOrder(OrderOfTag(tag->info.name));
  if (s.ok()) s = GoTop();
  if (!s.ok()) return s;
  return order_;
}

Status WorkArea::SetFilter(std::string_view expr) {
  if (expr.empty()) {
    filter_ = nullptr;
    key_filter_ = false;
    return Status::OK();
  }
  // The filter in force set again (a caller that sets its filter before each
  // search) needs no look-up.
  if (filter_ && filter_->text == expr) {
    MatchKeyFilter();
    return Status::OK();
  }
  // A text compiled before (callers switch among a few filters, record after
  // record) is taken as it was compiled.
  auto known = compiled_filters_.find(expr);
  if (known != compiled_filters_.end()) {
    filter_ = known->second.get();
    MatchKeyFilter();
    return Status::OK();
  }
  auto compiled = Expression::Compile(expr, &layout());
  if (!compiled.ok()) return compiled.status();
  if (compiled->type() != ValueType::kLogical)
    return Status::InvalidArgument("the filter is not a logical expression");
  if (compiled_filters_.size() >= kMaxCompiledFilters) {
    compiled_filters_.clear();
    filter_ = nullptr;
    ForgetSeeks();  // their keys name the filters by address
  }
  std::optional<FieldComparison> direct = compiled->AsFieldComparison();
  auto owned =
      std::make_unique<CompiledFilter>(CompiledFilter{std::string(expr),
                                                      std::move(*compiled),
                                                      std::move(direct),
                                                      {},
                                                      {},
                                                      0,
                                                      false});
  filter_ = owned.get();
  compiled_filters_.emplace(std::string(expr), std::move(owned));
  MatchKeyFilter();
  return Status::OK();
}

void WorkArea::SetPassword(std::string_view password) {
  ForgetVisibility();
  if (key_) WipeKey(&*key_);
  key_.reset();
  if (!password.empty()) key_ = DeriveWorkingKey(password);
}

Status WorkArea::Decrypt() {
  if (!key_) return Status::InvalidArgument("no password set");
  if (Status s = FinishTagBuilds(true); !s.ok()) return s;
  if (!encrypted())
    return Status::InvalidArgument(path() + ": the table is not encrypted");
  if (read_only()) return Status::IOError(path() + ": opened read-only");
  const std::string real = path();
  // This work area's own open of the table does not count as a holder; it is
  // let go of before the replacement, which Windows refuses while any handle
  // of the file is open. Opened again afterwards, whatever the outcome: the
  // table is then either the whole encrypted one or the whole decrypted one.
  if (dbf_->file().HeldElsewhere())
    return Status::InUse(real + ": held by another program");
  Status s = dbf_->LetGoOfFile();
  if (s.ok()) s = crypt::DecryptTableFile(fs_, real, *key_);
  auto reopened = DbfFile::Open(fs_, real);
  if (!reopened.ok()) return s.ok() ? reopened.status() : s;
  dbf_ = std::move(*reopened);
  ForgetVisibility();
  Status refreshed = Refresh();
  return s.ok() ? refreshed : s;
}

}  // namespace pamiro::engine
