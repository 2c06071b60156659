// DbfFile: record access on a DBF table file. Reads go through a small
// direct-mapped cache of record blocks; writes go straight to the file and
// update the cached copy, so the cache never holds bytes the file lacks.
// Appended records wait in pending_ (see the header) and are served from there
// until they are written.
#include "engine/dbf/dbf_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <utility>

#include "common/coding.h"
#include "common/detail_log.h"
#include "engine/dbf/dbf_header.h"
#include "platform/open_for_update.h"

namespace pamiro::engine {
namespace {

// Blocks hold whole records, so their real size is this many bytes or a little less, and a record
// longer than this forms a block alone.
constexpr size_t kBlockBytes = 16 * 1024;
// 4 MB over 16 KB gives 256 slots, so blocks 3 and 259 share a slot and push each other out.
constexpr size_t kSlotCount = DbfFile::kCacheBytes / kBlockBytes;
// The read-ahead reads runs of at most this many bytes, and joins two wanted
// records into one run when fewer than kJoinGapBytes lie between them.
constexpr size_t kRunBytes = 1u << 20;
constexpr size_t kJoinGapBytes = 64u << 10;
// The header's length field has 16 bits, so a read of this size covers even the longest header.
constexpr size_t kMaxHeaderBytes = 65535;

// Local date, not UTC. tm counts years from 1900 and months from 0, hence the two corrections.
void Today(int* y, int* m, int* d) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  *y = tm.tm_year + 1900;
  *m = tm.tm_mon + 1;
  *d = tm.tm_mday;
}

// The file of a DbfFile that let go of it.
class ClosedFile final : public platform::File {
 public:
  explicit ClosedFile(std::string path) : path_(std::move(path)) {}
  // The count is zeroed besides the error, so a caller that looks at it finds no bytes to use.
  Status ReadAt(uint64_t, void*, size_t, size_t* got) override {
    *got = 0;
    return Closed();
  }
  Status WriteAt(uint64_t, const void*, size_t) override { return Closed(); }
  Status Truncate(uint64_t) override { return Closed(); }
  Result<uint64_t> Size() override { return Closed(); }
  Status Sync() override { return Closed(); }
  // The path must outlive the file, because DbfFile::path() and its error messages still ask for
  // it.
  const std::string& path() const override { return path_; }
  bool HeldElsewhere() override { return false; }

 private:
  Status Closed() const {
    return Status::IOError(path_ + ": the table was closed");
  }
  std::string path_;
};

// Sorts (record number, position) pairs as std::sort would, in three stable
// passes over 11 bits of the record number each: the pairs come in with
// their positions rising, so equal numbers stay in position order.
void SortByRecno(std::vector<std::pair<uint32_t, uint32_t>>* pairs) {
  // Passes at shifts 0, 11 and 22 cover all 32 bits; the last one sees only the ten that are left.
  constexpr int kBits = 11;
  constexpr size_t kBuckets = size_t(1) << kBits;
  std::vector<std::pair<uint32_t, uint32_t>> other(pairs->size());
  for (int shift = 0; shift < 32; shift += kBits) {
    size_t start[kBuckets] = {};
    for (const auto& p : *pairs) ++start[(p.first >> shift) & (kBuckets - 1)];
    size_t sum = 0;
    // Turns the bucket sizes into the buckets' first positions: sizes 2, 0, 3 become 0, 2, 2.
    for (size_t& b : start) sum += std::exchange(b, sum);
    // Going through the pairs in their present order keeps each pass stable, and without that a
    // pass would undo the order made by the one before.
    for (const auto& p : *pairs)
      other[start[(p.first >> shift) & (kBuckets - 1)]++] = p;
    pairs->swap(other);
  }
}

}  // namespace

DbfFile::DbfFile(std::unique_ptr<platform::File> file, DbfLayout layout,
                 bool read_only)
    : file_(std::move(file)),
      layout_(std::move(layout)),
      read_only_(read_only) {
  // Records of 100 bytes go 163 to a block. The division relies on record_len being at least 2,
  // which ParseDbfHeader checks.
  records_per_block_ =
      uint32_t(std::max<size_t>(1, kBlockBytes / layout_.record_len));
  slots_.resize(kSlotCount);
  // Nothing is buffered yet, so the file holds every record the layout counts.
  written_count_ = layout_.record_count;
}

// Records still buffered are written here when nobody flushed them; an error
// can no longer be returned, which is why closing a table flushes first, and
// goes to the detail log.
DbfFile::~DbfFile() {
  Status s = FlushAppends();
  if (!s.ok())
    LogDetail(path(), "appended records not written at close: " + s.message());
}

Result<std::unique_ptr<DbfFile>> DbfFile::Open(platform::FileSystem& fs,
                                               const std::string& path,
                                               bool read_only) {
  // read_only goes in by address, and the value left there, not the caller's wish, is what the new
  // object stores.
  auto file = platform::OpenForUpdateOrRead(fs, path, &read_only);
  if (!file.ok()) return file.status();
  auto size = (*file)->Size();
  if (!size.ok()) return size.status();
  std::string head(std::min<uint64_t>(*size, kMaxHeaderBytes), '\0');
  size_t got = 0;
  Status s = (*file)->ReadAt(0, head.data(), head.size(), &got);
  if (!s.ok()) return s;
  // The parser gets the bytes really read and the full file size separately: the first bounds its
  // reads, the second shows whether the counted records fit.
  auto layout =
      ParseDbfHeader(reinterpret_cast<const uint8_t*>(head.data()), got, *size);
  if (!layout.ok())
    return Status::Corruption((*file)->path() + ": " +
                              layout.status().message());
  return std::unique_ptr<DbfFile>(
      new DbfFile(std::move(*file), std::move(*layout), read_only));
}

Result<std::unique_ptr<DbfFile>> DbfFile::Create(platform::FileSystem& fs,
                                                 const std::string& path,
                                                 std::vector<FieldDef> fields) {
  // Checks the definitions and fills in the offsets before the disk is touched, so bad fields
  // leave a file already at this path as it was.
  Status s = PrepareNewFields(&fields);
  if (!s.ok()) return s;
  DbfLayout layout;
  layout.version = 0x03;
  // The end of the last field is the record length: fields of 10 and 5 bytes get offsets 1 and 11,
  // and the record is 16 bytes long. PrepareNewFields has kept the sum within 16 bits.
  layout.record_len = uint16_t(fields.back().offset + fields.back().width);
  layout.fields = std::move(fields);
  int y, m, d;
  Today(&y, &m, &d);
  std::string bytes = EncodeDbfHeader(layout, y, m, d);
  bytes.push_back(char(kDbfEofMarker));
  auto file = fs.Create(path);
  if (!file.ok()) return file.status();
  s = (*file)->WriteAt(0, bytes.data(), bytes.size());
  if (s.ok()) s = (*file)->Sync();
  if (!s.ok()) return s;
  layout.header_len = uint16_t(bytes.size() - 1);
  // Copied out, because path() returns a reference that dies with the file object.
  std::string real = (*file)->path();
  file->reset();  // give up the exclusive hold of the creation; reopen shared
  return Open(fs, real);
}

// Fills a slot with one block in one read. The block must start at or before written_count_, or
// the count of its records would wrap around.
Status DbfFile::LoadBlock(uint32_t block, size_t slot) {
  Slot& sl = slots_[slot];
  uint32_t first = block * records_per_block_ + 1;
  // The last block may be short: with 400 records at 163 a block, block 2 starts at record 327 and
  // holds 74.
  uint32_t records = std::min(records_per_block_, written_count_ - first + 1);
  sl.bytes.resize(size_t(records) * layout_.record_len);
  uint64_t offset =
      DbfRecordOffset(layout_.header_len, layout_.record_len, first);
  size_t got = 0;
  // The slot is disowned before the read, since its bytes may be overwritten in part. A failed
  // read then leaves no slot that claims valid content.
  sl.block = UINT32_MAX;
  Status s = file_->ReadAt(offset, sl.bytes.data(), sl.bytes.size(), &got);
  if (!s.ok()) return s;
  // The whole records received lead to the broken one: 250 bytes of 100-byte records from record
  // 327 on name record 329.
  if (got != sl.bytes.size())
    return Status::Corruption(path() + ": the file ends inside record " +
                              std::to_string(first + got / layout_.record_len));
  sl.block = block;
  sl.records = records;
  return Status::OK();
}

Status DbfFile::ReadRecord(uint32_t recno, std::string* out) {
  const char* view = nullptr;
  Status s = ViewRecord(recno, &view);
  if (!s.ok()) return s;
  // A buffer that held a record of this table is filled in place.
  if (out->size() == layout_.record_len) {
    std::memcpy(out->data(), view, layout_.record_len);
  } else {
    out->assign(view, layout_.record_len);
  }
  return Status::OK();
}

// Looks in three places in turn: the append buffer, the read-ahead window, then the block cache,
// which reads the file on a miss.
Status DbfFile::ViewRecord(uint32_t recno, const char** out) {
  if (recno < 1 || recno > layout_.record_count)
    return Status::InvalidArgument("no record " + std::to_string(recno));
  // Not in the file yet. With 100 records written, record 103 starts two record lengths into
  // pending_.
  if (recno > written_count_) {
    *out = pending_.data() +
           size_t(recno - written_count_ - 1) * layout_.record_len;
    return Status::OK();
  }
  if (!window_recnos_.empty()) {
    if (const char* r = WindowRecord(recno)) {
      *out = r;
      return Status::OK();
    }
  }
  uint32_t block = (recno - 1) / records_per_block_;
  size_t slot = block % slots_.size();
  uint32_t index = (recno - 1) % records_per_block_;
  // The block number alone is not enough: a block loaded when it was the short last one lacks the
  // records that came later.
  if (slots_[slot].block != block || index >= slots_[slot].records) {
    Status s = LoadBlock(block, slot);
    if (!s.ok()) return s;
  }
  *out = slots_[slot].bytes.data() + size_t(index) * layout_.record_len;
  return Status::OK();
}

// Tries the walk's present position and the one after it, then falls back to a binary search. A
// hit moves window_next_, so a walk that jumps is back on the quick path at its next step.
char* DbfFile::WindowRecord(uint32_t recno) {
  // A walk asks for the records in the order given, often twice in a row.
  const size_t n = window_recnos_.size();
  for (size_t i = window_next_; i < n && i < window_next_ + 2; ++i) {
    if (window_recnos_[i] == recno) {
      window_next_ = i;
      return window_bytes_.get() + i * layout_.record_len;
    }
  }
  // Position 0 is the lowest possible, so the search lands on the first entry with this number, if
  // there is one.
  auto it = std::lower_bound(window_sorted_.begin(), window_sorted_.end(),
                             std::make_pair(recno, uint32_t(0)));
  if (it == window_sorted_.end() || it->first != recno) return nullptr;
  window_next_ = it->second;
  return window_bytes_.get() + size_t(it->second) * layout_.record_len;
}

// A hit moves the walk's position just as a read would. Buffered records never count as being in
// the window.
bool DbfFile::InReadAhead(uint32_t recno) {
  return !window_recnos_.empty() && recno >= 1 && recno <= written_count_ &&
         WindowRecord(recno) != nullptr;
}

Status DbfFile::LetGoOfFile() {
  Status s = FlushAppends();
  if (!s.ok()) return s;
  file_ = std::make_unique<ClosedFile>(file_->path());
  unsynced_ = false;  // nothing reaches that file through this object again
  slots_.assign(slots_.size(), Slot{});
  DropReadAhead();
  return Status::OK();
}

// An empty window_recnos_ is what marks "no window" for the other methods. The byte buffers stay
// allocated for the next one.
void DbfFile::DropReadAhead() {
  window_recnos_.clear();
  window_sorted_.clear();
  window_next_ = 0;
}

// Collects the usable numbers in visiting order, sorts a copy by record number, reads that in
// runs, and puts each record at its visiting position.
Status DbfFile::ReadAhead(const std::vector<uint32_t>& recnos) {
  DropReadAhead();
  const size_t len = layout_.record_len;
  for (uint32_t r : recnos) {
    if (window_recnos_.size() >= ReadAheadCapacity()) break;
    // Buffered records are in memory anyway and have no bytes in the file to read.
    if (r < 1 || r > written_count_) continue;
    // The size before the push is the position this record is about to take, so these two lines
    // must keep their order.
    window_sorted_.emplace_back(r, uint32_t(window_recnos_.size()));
    window_recnos_.push_back(r);
  }
  SortByRecno(&window_sorted_);
  if (window_recnos_.empty()) return Status::OK();
  if (!window_bytes_) window_bytes_.reset(new char[ReadAheadCapacity() * len]);
  // For 100-byte records a run spans up to 10485 records and bridges up to 655 unwanted ones.
  const size_t run_records = std::max<size_t>(1, kRunBytes / len);
  const size_t gap_records = kJoinGapBytes / len;
  if (!run_bytes_) run_bytes_.reset(new char[run_records * len]);
  Status s;
  for (size_t i = 0; i < window_sorted_.size() && s.ok();) {
    // Records i..j-1 come from one read of the file's records first..last.
    const uint32_t first = window_sorted_[i].first;
    size_t j = i + 1;
    // The first distance keeps the run inside run_bytes_, the second limits the bytes read for
    // nothing. With 100-byte records, 10, 12 and 1000 make two runs: 10 to 12, and 1000 alone.
    while (j < window_sorted_.size() &&
           window_sorted_[j].first - first < run_records &&
           window_sorted_[j].first - window_sorted_[j - 1].first <=
               gap_records + 1)
      ++j;
    const uint32_t last = window_sorted_[j - 1].first;
    const size_t run_size = size_t(last - first + 1) * len;
    size_t got = 0;
    s = file_->ReadAt(DbfRecordOffset(layout_.header_len, len, first),
                      run_bytes_.get(), run_size, &got);
    if (s.ok() && got != run_size)
      s = Status::Corruption(path() + ": the file ends inside record " +
                             std::to_string(first + got / len));
    // Moves i up to j, where the next run begins. A failed read skips the copying and ends the
    // outer loop too.
    for (; s.ok() && i < j; ++i) {
      std::memcpy(
          window_bytes_.get() + size_t(window_sorted_[i].second) * len,
          run_bytes_.get() + size_t(window_sorted_[i].first - first) * len,
          len);
    }
  }
  // Some positions may never have been filled, so no part of the window may be served.
  if (!s.ok()) DropReadAhead();
  return s;
}

Status DbfFile::ReadRecords(uint32_t first, uint32_t count, std::string* out) {
  // Compares count with what is left instead of adding it to first, which could overflow 32 bits.
  // The test of first comes earlier so that the subtraction cannot wrap.
  if (first < 1 || count == 0 || first > layout_.record_count ||
      count > layout_.record_count - first + 1)
    return Status::InvalidArgument("no records " + std::to_string(first) +
                                   " to " +
                                   std::to_string(uint64_t(first) + count - 1));
  // The single read below sees only the file, so buffered records in the range have to be written
  // first.
  if (uint64_t(first) + count - 1 > written_count_) {
    Status s = FlushAppends();
    if (!s.ok()) return s;
  }
  out->resize(size_t(count) * layout_.record_len);
  uint64_t offset =
      DbfRecordOffset(layout_.header_len, layout_.record_len, first);
  size_t got = 0;
  Status s = file_->ReadAt(offset, out->data(), out->size(), &got);
  if (!s.ok()) return s;
  if (got != out->size())
    return Status::Corruption(path() + ": the file ends inside record " +
                              std::to_string(first + got / layout_.record_len));
  return Status::OK();
}

void DbfFile::DropCachedBlock(uint32_t recno) {
  uint32_t block = (recno - 1) / records_per_block_;
  Slot& sl = slots_[block % slots_.size()];
  // The slot may hold another block that shares it, and that one stays.
  if (sl.block == block) sl.block = UINT32_MAX;
}

Status DbfFile::WriteRecord(uint32_t recno, std::string_view bytes) {
  if (read_only_) return Status::IOError(path() + ": opened read-only");
  if (recno < 1 || recno > layout_.record_count)
    return Status::InvalidArgument("no record " + std::to_string(recno));
  if (bytes.size() != layout_.record_len)
    return Status::InvalidArgument("record of the wrong length");
  if (recno > written_count_) {
    pending_.replace(size_t(recno - written_count_ - 1) * layout_.record_len,
                     bytes.size(), bytes);
    return Status::OK();
  }
  uint64_t offset =
      DbfRecordOffset(layout_.header_len, layout_.record_len, recno);
  unsynced_ = true;
  Status s = file_->WriteAt(offset, bytes.data(), bytes.size());
  if (char* copy = window_recnos_.empty() ? nullptr : WindowRecord(recno)) {
    if (s.ok()) {
      std::memcpy(copy, bytes.data(), bytes.size());
    } else {
      DropReadAhead();  // the file's bytes are not known now
    }
  }
  uint32_t block = (recno - 1) / records_per_block_;
  Slot& sl = slots_[block % slots_.size()];
  if (sl.block == block) {
    if (s.ok()) {
      std::memcpy(sl.bytes.data() + size_t((recno - 1) % records_per_block_) *
                                        layout_.record_len,
                  bytes.data(), bytes.size());
    } else {
      sl.block = UINT32_MAX;
    }
  }
  return s;
}

Result<uint32_t> DbfFile::Append(std::string_view bytes) {
  if (read_only_) return Status::IOError(path() + ": opened read-only");
  if (bytes.size() != layout_.record_len)
    return Status::InvalidArgument("record of the wrong length");
  // One more record would wrap the count to 0.
  if (layout_.record_count == UINT32_MAX)
    return Status::InvalidArgument("table full");
  // With 100-byte records the buffer takes 655, and the 656th writes those out first.
  if (!pending_.empty() &&
      pending_.size() + bytes.size() > kAppendBufferBytes) {
    Status s = FlushAppends();
    if (!s.ok()) return s;
  }
  if (pending_.capacity() < kAppendBufferBytes)
    pending_.reserve(kAppendBufferBytes);
  pending_.append(bytes);
  // Only the total grows. Its lead over written_count_ is what marks the record as buffered.
  return ++layout_.record_count;
}

Status DbfFile::FlushAppends() {
  if (pending_.empty()) return Status::OK();
  const uint32_t count = layout_.record_count;
  const uint64_t offset = DbfRecordOffset(
      layout_.header_len, layout_.record_len, uint64_t(written_count_) + 1);
  pending_.push_back(char(kDbfEofMarker));
  unsynced_ = true;
  Status s = file_->WriteAt(offset, pending_.data(), pending_.size());
  pending_.pop_back();
  if (!s.ok()) return s;
  int y, m, d;
  Today(&y, &m, &d);
  uint8_t head[7];
  EncodeDateAndCount(head, y, m, d, count);
  s = file_->WriteAt(kDbfDateOffset, head, sizeof(head));
  if (!s.ok()) return s;
  // The block that ended with the old last record is refilled on its next read.
  if (written_count_ > 0) DropCachedBlock(written_count_);
  written_count_ = count;
  pending_.clear();
  return Status::OK();
}

Status DbfFile::Sync() {
  Status s = FlushAppends();
  if (!s.ok() || !unsynced_) return s;
  s = file_->Sync();
  if (s.ok()) unsynced_ = false;
  return s;
}

Status DbfFile::SetTableFlags(uint8_t flags) {
  if (read_only_) return Status::IOError(path() + ": opened read-only");
  unsynced_ = true;
  Status s = file_->WriteAt(kDbfTableFlagsOffset, &flags, 1);
  if (s.ok()) layout_.table_flags = flags;
  return s;
}

}  // namespace pamiro::engine
