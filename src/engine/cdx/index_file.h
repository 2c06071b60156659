// A compound compact index file (.cdx): a tag directory and one B+tree per tag,
// in 512-byte pages addressed by byte offset. This is the contract between the
// table layer and the index layer: the table layer evaluates key expressions
// and hands over key bytes; the index layer stores, orders and finds them.
//
// Keys are byte strings of the tag's key length, compared as unsigned bytes;
// equal keys are ordered by record number. Character keys are padded with
// blanks, date and numeric keys with 0x00 (see key_codec.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "platform/file_system.h"

namespace pamiro::cdx {

enum class KeyType : char {
  kCharacter = 'C',
  kDate = 'D',
  kNumeric = 'N',
  kLogical = 'L'
};

// The pad byte of a key type: blank for character keys, 0x00 for the others.
uint8_t PadByteFor(KeyType type);

struct TagInfo {
  std::string name;      // upper case, at most 10 bytes
  std::string key_expr;  // the key expression exactly as stored
  std::string for_expr;  // the FOR condition, empty when none
  uint16_t key_len = 0;
  bool unique = false;
  bool descending = false;
};

// A position inside one tag, moving in stored (ascending) order. A cursor stays
// usable across inserts into its tag, but its position is then re-found from
// its current (key, record).
class TagCursor {
 public:
  virtual ~TagCursor() = default;
  // False before the first entry / after the last one, and on an empty tag.
  virtual bool valid() const = 0;
  virtual std::string_view key() const = 0;  // REQUIRES: valid()
  virtual uint32_t recno() const = 0;        // REQUIRES: valid()
  virtual Status First() = 0;
  virtual Status Last() = 0;
  virtual Status Next() = 0;  // from the last entry: valid() becomes false
  virtual Status Prev() = 0;  // from the first entry: valid() becomes false
  // Positions on the first entry whose first key.size() bytes compare >= key
  // (a prefix search: a shorter key finds the first stored key that begins with
  // it). valid() is false when every entry is smaller.
  virtual Status Seek(std::string_view key) = 0;
  // Positions exactly on (key, recno); Corruption when the tag lacks it.
  virtual Status SeekExact(std::string_view key, uint32_t recno) = 0;
  // Appends to *out the record numbers of the entries from the current one
  // on (backward when !forward), up to `max` of them in all, as Next (or
  // Prev) would reach them; the cursor stays where it is. Nothing when not
  // valid(). The leaves ahead are read for their record numbers alone: the
  // order of their keys is checked only when the cursor moves onto them. A
  // failure ends the list where it was reached.
  virtual Status GatherRecnos(bool forward, size_t max,
                              std::vector<uint32_t>* out) = 0;
};

// Feeds one new tag's keys; the build sorts in bounded memory.
// Whether two tag names name the same tag in an index file's directory
// (letter case aside, the first 10 bytes count).
bool SameTagName(std::string_view a, std::string_view b);

class TagBuilder {
 public:
  virtual ~TagBuilder() = default;
  // Any order. Records for which a FOR condition fails are simply not added.
  virtual Status Add(std::string_view key, uint32_t recno) = 0;
  // Ends the input and sorts the keys (Finish does it when this was not
  // called). It touches only the builder's own memory and scratch files, so
  // feeding and sorting may run on another thread while the index file is in
  // use; Finish belongs to the file's own thread.
  virtual Status Sort() = 0;
  // After Sort, on the same thread: lays the sorted keys out as the tag's
  // pages in memory, touching only the builder's own memory, so that Finish
  // has only to place them in the file. Optional; the sort's memory goes.
  virtual Status Stage() = 0;
  // Writes the tag and enters it into the directory. Returns its tag number.
  virtual Result<int> Finish() = 0;
};

// Tuning of an open index file.
struct IndexOptions {
  // Pages kept in memory (512 bytes each), taken as they are first read: 64 MB
  // at most, room for every page of the tags of a million-record table, so
  // inserts at random keys do not go back to the file for each leaf.
  size_t cache_pages = 131072;
  // Bytes a tag build sorts in memory before spilling. The batch is sized by
  // the table's record count, so a small table never takes all of it; 128 MB
  // sorts the widest tags of a million-record table without a spill.
  size_t sort_memory = 128u << 20;
  std::string temp_dir;  // sort runs; empty: $TMPDIR, else /tmp
  // Inserts into a tag wait in memory (1 MB a tag at most) and go in sorted,
  // before anything reads the tag and on Flush(). Off: each goes in at once.
  bool gather_inserts = true;
  // Called before any page is written (Flush, or a changed page leaving the
  // cache); when it fails, nothing is written and its error is returned. A
  // table passes the writing of its buffered records here, so the index file
  // never holds keys of records its table does not.
  std::function<Status()> before_write;
  // Opens the file for reading only. Without it Open asks for reading and
  // writing and takes reading only when the file may not be written; either
  // way read_only() tells, and every change is then refused.
  bool read_only = false;
};

class IndexFile {
 public:
  // Flushes what Flush() would, as the last resort: a failure there goes to
  // the detail log (common/detail_log.h), so owners Flush first.
  virtual ~IndexFile() = default;

  // Opens an existing index file for shared reading and writing, or for
  // reading only when it may not be written or IndexOptions::read_only asks.
  // Corruption when its header, directory or tag headers make no sense
  // (pointers outside the file, sizes out of range); pages are checked again
  // as they are read.
  static Result<std::unique_ptr<IndexFile>> Open(platform::FileSystem& fs,
                                                 const std::string& path);
  // Creates an empty index file (tag directory only), replacing any file there.
  static Result<std::unique_ptr<IndexFile>> Create(platform::FileSystem& fs,
                                                   const std::string& path);
  static Result<std::unique_ptr<IndexFile>> Open(platform::FileSystem& fs,
                                                 const std::string& path,
                                                 const IndexOptions& options);
  static Result<std::unique_ptr<IndexFile>> Create(platform::FileSystem& fs,
                                                   const std::string& path,
                                                   const IndexOptions& options);

  // True when the file is open for reading only: StartTag, Insert and Delete
  // are then refused with IOError, and nothing is ever written to it.
  virtual bool read_only() const = 0;

  // Tags are numbered 1..tag_count() in the order of their header offsets,
  // which is their creation order.
  virtual int tag_count() const = 0;
  virtual const TagInfo& tag(
      int n) const = 0;  // REQUIRES: 1 <= n <= tag_count()
  // The number of the tag of that name (any letter case, compared on its first
  // 10 bytes), or 0.
  virtual int FindTag(std::string_view name) const = 0;

  // The key type decides the pad byte that leaves leave out. The header does
  // not record it: the table layer finds it by evaluating the key expression
  // and must tell every tag's type before using the tag. Character is assumed
  // until then. Inserts gathered before the call go in first, under the pad
  // they were made for; the first of them to fail is returned (the new pad
  // holds all the same). InvalidArgument when there is no tag n.
  virtual Status SetKeyType(int n, KeyType type) = 0;

  // Starts a new tag. A tag of the same name is dropped first and its pages go
  // to the free list. `record_count` is the table's record count (it decides
  // the leaves' record-number width).
  virtual Result<std::unique_ptr<TagBuilder>> StartTag(
      const TagInfo& info, KeyType type, uint32_t record_count) = 0;

  // Inserts one entry into tag n by a B-tree insertion (nodes split as needed;
  // the tag is never rebuilt). A unique tag ignores a key it already holds.
  // With IndexOptions::gather_inserts the entry may wait in memory: a cursor,
  // Delete or Flush puts it in first, and an error in doing so is theirs.
  virtual Status Insert(int n, std::string_view key, uint32_t recno) = 0;

  // Removes the entry (key, recno) from tag n; nodes left empty are unlinked
  // and their pages go to the free list. NotFound when the tag lacks the entry.
  virtual Status Delete(int n, std::string_view key, uint32_t recno) = 0;

  virtual std::unique_ptr<TagCursor> NewCursor(int n) = 0;

  // Puts every gathered insert into its tag, then writes every changed page to
  // the file.
  virtual Status Flush() = 0;
  // Flush, then the file flushed to the disk when anything was written to it
  // since it was opened or last synced.
  virtual Status Sync() = 0;
};

}  // namespace pamiro::cdx
