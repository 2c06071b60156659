// A work area: one open table with its structural compound index, a current
// record and a controlling order. Navigation (GoTop, GoBottom, Skip, Seek) is
// written once over two kinds of movement, by record number (order 0) and by a
// tag cursor, and hides in one place the records that are not visible: those
// marked deleted while the process setting says so, and those the filter
// rejects. Appends insert their keys into every tag of the index. The
// answers navigation keeps are classes of their own: VisibilityMemo (under a
// filter), SeekMemo with its SeekEra, and KeptBottoms.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/hash_bytes.h"
#include "common/status.h"
#include "engine/cdx/index_file.h"
#include "engine/crypt/table_cipher.h"
#include "engine/dbf/dbf_file.h"
#include "engine/expr/expression.h"
#include "engine/table/compiled_filter.h"
#include "engine/table/kept_bottoms.h"
#include "engine/table/seek_era.h"
#include "engine/table/seek_memo.h"
#include "engine/table/tag_build_job.h"
#include "engine/table/tag_key.h"
#include "platform/file_system.h"

namespace pamiro::engine {

class WorkArea {
 public:
  // Opens the table at `path` and, when it exists, the index file of the same
  // stem with the extension .cdx (names matched without regard to case). When
  // either file may not be written, both are opened read-only (read_only()):
  // reads, orders and seeks work, and every change is refused with IOError. A
  // stale temporary file of an interrupted decryption is removed first.
  // NotFound for a missing table; Corruption for a damaged table or index, or
  // a tag whose expression this engine cannot evaluate.
  static Result<std::unique_ptr<WorkArea>> Open(platform::FileSystem& fs,
                                                const std::string& path);

  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  // The last resort for an owner that did not Close: what Close writes is
  // written here, and a failure, which nobody can be told of any more, goes
  // to the detail log.
  ~WorkArea();

  const DbfLayout& layout() const { return dbf_->layout(); }
  uint32_t record_count() const { return dbf_->record_count(); }
  const std::string& path() const { return dbf_->path(); }
  bool read_only() const { return dbf_->read_only(); }

  // ---- position
  // The current record (decrypted when a password is set), or the record being
  // appended; a blank record when there is no current record.
  const std::string& record() const { return appending_ ? append_ : current_; }
  uint32_t recno() const { return recno_; }
  bool eof() const { return eof_; }

  // First visible record in the controlling order; eof() is true exactly when
  // there is none.
  Status GoTop();
  // Last visible record in the controlling order; eof() is then true. In a
  // tag's order (not a unique tag's) the answer is kept, by order, filter and
  // settings, until the records, tags, password or compiled filters change;
  // an append brings the kept answers up to date instead of dropping them, so
  // a Seek that misses (which ends here) costs no walk back over the rows the
  // filter hides.
  Status GoBottom();
  // The next visible record; from the last one eof() becomes true and the
  // record stays current. Does nothing at eof().
  Status Skip();
  // Searches the controlling tag for `key` (a prefix of the stored key, so a
  // key stored with trailing blanks is found by its text without them). Found:
  // the first visible record with that key becomes current. Not found (also in
  // record order): the last visible record is current and eof() is true.
  // A small table keeps the outcome of each seek (by order, filter, settings
  // and key) until its tags, password or compiled filters change, or an
  // append that the outcome's filter shows, so seeking the same key again
  // costs a lookup and one record read.
  Result<bool> Seek(std::string_view key);
  // Reads the current record again from the file.
  Status Refresh();

  // ---- orders
  int tag_count() const { return int(tags_.size()); }
  // The tag's name, or "" for 0 and numbers out of range.
  std::string TagName(int n) const;
  // The order number of the tag of that name (any case), or 0.
  int OrderOfTag(std::string_view name) const;
  int order() const { return order_; }
  // Makes order n controlling (0 = record order); the current record stays.
  // InvalidArgument when there is no order n.
  Status SetOrder(int n);
  // Builds a tag over all records (deleted ones included) into the table's
  // index file, creating that file when absent, and makes it controlling,
  // positioned on the first record. Returns its order number.
  Result<int> IndexTag(std::string_view name, std::string_view key_expr,
                       std::string_view for_expr, bool unique, bool descending);
  // Builds a tag as IndexTag does, but makes and sorts its keys on another
  // thread (TagBuildJob) while the table stays in use here; builds asked for
  // while one runs wait their turn, one at a time. The tag is written and
  // appears by FinishTagBuilds, which appending, decrypting, IndexTag and
  // closing call first; the order and the current record stay as they are.
  // Errors of the expressions and the name are returned at once.
  Status StartTagBuild(std::string_view name, std::string_view key_expr,
                       std::string_view for_expr, bool unique, bool descending);
  // Writes the tags whose keys are ready, in the order they were asked for:
  // with `wait`, all of them, waiting for each. The first failure is returned
  // and the builds still waiting are dropped.
  Status FinishTagBuilds(bool wait);
  bool tag_builds_pending() const { return tag_build_ != nullptr; }

  // ---- filter
  // Sets the filter (a logical expression); an empty text clears it.
  Status SetFilter(std::string_view expr);

  // ---- appending
  // Starts a blank record to be added by Post; nothing is written before.
  void BeginAppend();
  bool appending() const { return appending_; }
  // REQUIRES: appending().
  char* append_buffer() { return append_.data(); }
  // Appends the record and inserts its keys into every tag; it becomes current.
  Status Post();

  // ---- encryption
  bool encrypted() const { return layout().encrypted(); }
  // Derives the working key from the password (cp949 bytes); records marked
  // encrypted read decrypted from the next read on. An empty password clears
  // it.
  void SetPassword(std::string_view password);
  // Rewrites the table without encryption, atomically (crypt::DecryptTableFile:
  // never half-decrypted), and goes on with the new file. InvalidArgument
  // without a password or for a plain table; IOError for a table opened
  // read-only; InUse, with nothing changed, while another open of the table
  // exists (this work area's own aside).
  Status Decrypt();

  // Writes the appended records still buffered, then the index's changed
  // pages.
  Status Flush();
  // Writes everything that waits before the work area goes: Flush, then the
  // tag builds still running (FinishTagBuilds with wait), then Flush again
  // for what they changed. Every step runs; the first failure is returned.
  // When all of them succeed, the table and its index file are flushed to
  // the disk, each only when this work area wrote to it, so a table closed
  // without an error stays as it was left through a power cut.
  // After Close the work area is only destroyed; its destructor does not
  // repeat these steps.
  Status Close();

 private:
  WorkArea(platform::FileSystem& fs, std::unique_ptr<DbfFile> dbf);
  // The table, then its index file, flushed to the disk where written.
  Status SyncWritten();
  Status OpenIndex();
  Result<cdx::TagInfo> NewTagInfo(std::string_view name,
                                  std::string_view key_expr,
                                  std::string_view for_expr, bool unique,
                                  bool descending) const;
  Status EnsureIndexFile();
  Status LaunchTagBuild();
  // The facts a tag build reads the records by.
  TagBuildTable BuildTable();
  Status ReloadTagsKeepingPlace();
  // Options for the table's index file, tied to this work area.
  cdx::IndexOptions IndexFileOptions();
  Status LoadTags();
  Status Load(uint32_t recno, std::string* out);
  // Points *out at record recno, decrypted when a password is set: in the
  // file's cache, or in probe_. Valid until the next read.
  Status View(uint32_t recno, const char** out);
  // Tells whether navigation may stop on record recno. `key`, when given, is
  // the controlling tag's key of that entry: a filter the key decides (see
  // key_filter_) rejects it without reading the record. `viewed`, when given,
  // is set to the record's bytes as View() gave them when the answer needed
  // them, else to nullptr.
  Status Visible(uint32_t recno, bool* visible,
                 const std::string_view* key = nullptr,
                 const char** viewed = nullptr);
  // Visible() for the cursor's entry.
  Status CursorVisible(bool* visible, const char** viewed = nullptr);
  // In a tag walk over a table larger than the file's cache: when the
  // cursor's record is not in the read-ahead window, the next records of the
  // walk are read ahead (DbfFile::ReadAhead) in file order.
  void ReadAheadFromCursor();
  // Whether `filter` (nullptr: none) lets record `rec` (number recno) show,
  // under the given settings.
  static bool Shows(CompiledFilter* filter, const char* rec, uint32_t recno,
                    bool hide_deleted, bool exact);
  // Works out key_filter_ for the filter and order in force.
  void MatchKeyFilter();
  // Makes record recno current: `viewed`, when given, holds its bytes as
  // View() gave them just before (no read in between), else it is loaded.
  Status SetCurrent(uint32_t recno, const char* viewed = nullptr);
  void ClearCurrent();
  TagKey* controlling() {
    return order_ > 0 ? &tags_[size_t(order_ - 1)] : nullptr;
  }
  // Puts the cursor of the controlling tag on the current record's entry.
  Status PlaceCursor();
  // Moves the cursor one entry in the tag's direction (backward when !forward).
  Status Step(bool forward);
  Status CursorEdge(bool first);
  // The stored form of a key sought in `tag`.
  void SeekBytes(const TagKey& tag, std::string_view key,
                 std::string* out) const;
  // Seek() without the kept outcomes.
  Result<bool> SeekInOrder(std::string_view key);
  // Builds in seek_memo_key_ the key of a seek's kept outcome; false when the
  // table is too large to keep outcomes for, or the key longer than any
  // index key.
  bool SeekMemoKey(std::string_view key);
  void ForgetSeeks() {
    seek_memo_.Clear();
    bottoms_.Clear();
  }
  // Whether the table fits in the file's cache: only then are visibility and
  // seek outcomes kept.
  bool SmallTable() const {
    return uint64_t(record_count()) * layout().record_len <=
           DbfFile::kCacheBytes;
  }
  // The kept answer of GoBottom for the order, filter and settings in force,
  // or nullptr.
  const KeptBottoms::Bottom* FindBottom() const;
  // Keeps the answer GoBottom just found (the current record, or none).
  void KeepBottom();
  // After the append of record recno_ (post_keys_, post_included_): the kept
  // GoBottom answers move to it where it is the new last visible record; the
  // kept seeks under each filter that shows it go out of date.
  void AdvanceKeptAnswers();
  // Whether the record just appended shows under a filter (or under none),
  // judged once per filter and append; the record is read at the first need.
  class AppendJudge;
  // Ages each seek era whose outcomes the append may have changed.
  void AgeSeekEras(AppendJudge& judge);
  // Forgets the kept visibility of records under every filter, and the kept
  // seeks.
  void ForgetVisibility();

  platform::FileSystem& fs_;
  std::unique_ptr<DbfFile> dbf_;
  std::unique_ptr<cdx::IndexFile> index_;
  std::vector<TagKey> tags_;
  int order_ = 0;
  std::unique_ptr<cdx::TagCursor> cursor_;
  // The filter in force (owned by compiled_filters_), or nullptr.
  CompiledFilter* filter_ = nullptr;
  // True when the filter is a comparison on the very field the controlling
  // tag's key is made of: the key then decides it, record unread.
  bool key_filter_ = false;
  // Filters compiled so far by their text; emptied when it reaches the limit.
  static constexpr size_t kMaxCompiledFilters = 64;
  // Filter texts are looked up record after record: hashed eight bytes at a
  // time.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return size_t(HashBytes(s)); }
  };
  std::unordered_map<std::string, std::unique_ptr<CompiledFilter>, TextHash,
                     std::equal_to<>>
      compiled_filters_;
  std::optional<CipherKey> key_;
  // Background tag builds: the one running, and those waiting their turn.
  std::unique_ptr<TagBuildJob> tag_build_;
  std::deque<TagKey> queued_tag_builds_;
  bool closed_ = false;  // Close ran
  // Outcomes of seeks on a small table: the record a seek made current (0 for
  // none) and whether it found the key. Keyed by the order, the filter in
  // force (its compiled form's address: the memo is emptied whenever compiled
  // filters are dropped), the deleted and exact settings and the key. An
  // outcome holds while its filter's SeekEra keeps the generation it was
  // kept in.
  static constexpr size_t kMaxSeekMemo = 1 << 16;
  SeekMemo seek_memo_;
  SeekEra unfiltered_seeks_;  // the era of seeks under no filter
  // Appends whose kept answers were brought up to date, counted.
  uint64_t appends_judged_ = 0;
  // The kept outcome's key: the filter's address, the order, the deleted and
  // exact settings, then the key sought.
  static constexpr size_t kSeekMemoHead = sizeof(uintptr_t) + 3;
  static constexpr size_t kMaxSeekMemoKey = 256;
  char seek_memo_key_[kSeekMemoHead + kMaxSeekMemoKey];
  size_t seek_memo_key_size_ = 0;
  std::string_view seek_memo_key() const {
    return std::string_view(seek_memo_key_, seek_memo_key_size_);
  }
  KeptBottoms bottoms_;  // GoBottom's kept answers (see GoBottom)
  // Post's keys of the appended record, by tag.
  std::vector<std::string> post_keys_;
  std::vector<bool> post_included_;

  uint32_t recno_ = 0;
  bool eof_ = true;
  std::string current_;
  std::string probe_;
  std::string blank_;
  std::string key_bytes_;
  std::string seek_bytes_;  // the key Seek() is looking for
  bool appending_ = false;
  std::string append_;
};

}  // namespace pamiro::engine
