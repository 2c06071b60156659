// A DBF table file opened for shared reading and writing: its layout, record
// reads through a cache of record blocks (a walk over a million records costs
// one read per block, not one per record; a table of up to 4 MB is held whole
// after its first reads), a read-ahead window for walks in another order than
// the file's (records named in advance are read in file order, in large runs,
// and served from memory), in-place record writes, appends that keep the
// header's record count, date of last update and the 0x1A end-of-file marker
// right, and the creation of a new empty table.
//
// Appended records are gathered in a buffer of up to kAppendBufferBytes and
// reach the file together, followed by one write of the header's date and
// count, when the buffer is full, on FlushAppends() or Sync(), before a read
// of several records that reaches them, and on destruction (the last resort:
// a failure there can only be logged, so owners flush first). Through this
// object they read and change like any other record from the moment they are
// appended; another opener of the file sees them once they are written.
// Sync() also flushes to the disk what this object wrote; a table it only
// read is not flushed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "engine/dbf/field_def.h"
#include "platform/file_system.h"

namespace pamiro::engine {

class DbfFile {
 public:
  // Opens an existing table for shared use, read-write, or read-only when the
  // file may not be written or `read_only` asks. NotFound when missing;
  // Corruption when its header makes no sense (nothing is written to such a
  // file).
  static Result<std::unique_ptr<DbfFile>> Open(platform::FileSystem& fs,
                                               const std::string& path,
                                               bool read_only = false);
  // Writes a new empty table (version 0x03, no records) at `path`, replacing a
  // file there, and opens it. InvalidArgument for bad field definitions.
  static Result<std::unique_ptr<DbfFile>> Create(platform::FileSystem& fs,
                                                 const std::string& path,
                                                 std::vector<FieldDef> fields);

  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;
  ~DbfFile();

  const DbfLayout& layout() const { return layout_; }
  uint32_t record_count() const { return layout_.record_count; }
  const std::string& path() const { return file_->path(); }
  bool read_only() const { return read_only_; }
  // The open file itself, for a caller that must tell this open of the table
  // from other programs' (platform::File::HeldElsewhere).
  platform::File& file() { return *file_; }
  // Writes what waits to be appended, then closes the file itself: every later
  // read or write of this object fails with IOError, and nothing is served from
  // the caches. For a caller about to replace the table on disk, which Windows
  // refuses while any handle of the file is open, ours included: what was
  // written is not flushed to the disk, since the file is on its way out.
  Status LetGoOfFile();

  // Copies record `recno` (1-based), flag byte included, into *out.
  // REQUIRES: 1 <= recno <= record_count().
  Status ReadRecord(uint32_t recno, std::string* out);
  // Points *out at record `recno` (record_len bytes) inside this object's
  // memory, without a copy; valid until the next call on this object.
  Status ViewRecord(uint32_t recno, const char** out);

  // The read-ahead window. `recnos` are the records a walk is about to visit,
  // in the order it visits them (numbers out of range, or of records not yet
  // written, are left out). They are read in file order, runs of nearby
  // records in one read each, and later reads of them come from memory, while
  // the window lasts: until the next ReadAhead or DropReadAhead. Writes
  // through this object keep the window's copies current. At most
  // ReadAheadCapacity() records are taken.
  Status ReadAhead(const std::vector<uint32_t>& recnos);
  void DropReadAhead();
  // True when record `recno` is in the window.
  bool InReadAhead(uint32_t recno);
  size_t ReadAheadCapacity() const {
    return kReadAheadBytes / layout_.record_len;
  }
  static constexpr size_t kReadAheadBytes = 32u << 20;
  // Bytes of records the block cache holds: a table of up to this size is
  // read once and then served from memory.
  static constexpr size_t kCacheBytes = 4u << 20;
  // Reads the `count` records from `first` on into *out in one read, past the
  // block cache: for scans that visit every record once. REQUIRES: count > 0.
  Status ReadRecords(uint32_t first, uint32_t count, std::string* out);
  // Overwrites record `recno` in place. REQUIRES: bytes.size() == record_len.
  Status WriteRecord(uint32_t recno, std::string_view bytes);
  // Adds a record after the last one and returns its record number. When the
  // buffered records are written, first the records and the 0x1A marker go
  // out, then the header's date and count, so an interruption between the two
  // leaves a valid table without the new records. An error here is the
  // failure to write the records buffered before this one, which stay
  // buffered (and this one is not added).
  Result<uint32_t> Append(std::string_view bytes);
  // Writes the buffered appended records. On failure they stay buffered, so a
  // later call may try again.
  Status FlushAppends();
  // Records appended but not yet in the file.
  uint32_t buffered_appends() const {
    return layout_.record_count - written_count_;
  }
  static constexpr size_t kAppendBufferBytes = 64 * 1024;
  // Rewrites header byte 28 (table flags).
  Status SetTableFlags(uint8_t flags);
  // Writes what waits to be appended, then flushes the file to the disk when
  // this object wrote to it since it opened the file or last flushed it.
  Status Sync();
  // True when this object wrote to the file since it opened it or last
  // flushed it.
  bool unsynced() const { return unsynced_; }

 private:
  DbfFile(std::unique_ptr<platform::File> file, DbfLayout layout,
          bool read_only);
  Status LoadBlock(uint32_t block, size_t slot);
  void DropCachedBlock(uint32_t recno);
  // The window's copy of record recno, or nullptr.
  char* WindowRecord(uint32_t recno);

  std::unique_ptr<platform::File> file_;
  DbfLayout layout_;
  bool read_only_;
  // Direct-mapped cache: slot = block % slot count; a block holds
  // records_per_block_ consecutive records.
  uint32_t records_per_block_;
  struct Slot {
    uint32_t block = UINT32_MAX;
    uint32_t records = 0;  // records held (the last block may be short)
    std::string bytes;
  };
  std::vector<Slot> slots_;
  // Records in the file, as its header says; layout_.record_count adds the
  // appended records still in pending_.
  uint32_t written_count_ = 0;
  std::string pending_;
  // A write went to the file since it was opened or last flushed.
  bool unsynced_ = false;
  // The read-ahead window: records in visiting order (window_recnos_, their
  // bytes at the same position in window_bytes_), the same sorted by record
  // number with their position, and where the walk stands in it.
  // The bytes buffers are allocated once, at their largest size, and left
  // uninitialised: each window overwrites what it uses.
  std::vector<uint32_t> window_recnos_;
  std::vector<std::pair<uint32_t, uint32_t>> window_sorted_;
  std::unique_ptr<char[]> window_bytes_;
  std::unique_ptr<char[]> run_bytes_;  // one read of the file
  size_t window_next_ = 0;
};

}  // namespace pamiro::engine
