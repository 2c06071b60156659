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

#include "common/coding.h"
#include "engine/dbf/dbf_header.h"

namespace pamiro::engine {
namespace {

constexpr size_t kBlockBytes = 16 * 1024;
constexpr size_t kSlotCount = 256;  // 4 MB of records at most
constexpr size_t kMaxHeaderBytes = 65535;

void Today(int* y, int* m, int* d) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  *y = tm.tm_year + 1900;
  *m = tm.tm_mon + 1;
  *d = tm.tm_mday;
}

}  // namespace

DbfFile::DbfFile(std::unique_ptr<platform::File> file, DbfLayout layout, bool read_only)
    : file_(std::move(file)), layout_(std::move(layout)), read_only_(read_only) {
  records_per_block_ = uint32_t(std::max<size_t>(1, kBlockBytes / layout_.record_len));
  slots_.resize(kSlotCount);
  written_count_ = layout_.record_count;
}

// Records still buffered are written here when nobody flushed them; an error
// can no longer be reported, which is why closing a table flushes first.
DbfFile::~DbfFile() { (void)FlushAppends(); }

Result<std::unique_ptr<DbfFile>> DbfFile::Open(platform::FileSystem& fs,
                                               const std::string& path,
                                               bool read_only) {
  auto file = fs.Open(
      path, read_only ? platform::Access::kRead : platform::Access::kReadWrite,
      platform::Share::kDenyNone);
  if (!read_only && !file.ok() && !file.status().IsNotFound()) {
    file = fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
    read_only = true;
  }
  if (!file.ok()) return file.status();
  auto size = (*file)->Size();
  if (!size.ok()) return size.status();
  std::string head(std::min<uint64_t>(*size, kMaxHeaderBytes), '\0');
  size_t got = 0;
  Status s = (*file)->ReadAt(0, head.data(), head.size(), &got);
  if (!s.ok()) return s;
  auto layout = ParseDbfHeader(reinterpret_cast<const uint8_t*>(head.data()), got, *size);
  if (!layout.ok()) return Status::Corruption((*file)->path() + ": " + layout.status().message());
  return std::unique_ptr<DbfFile>(new DbfFile(std::move(*file), std::move(*layout), read_only));
}

Result<std::unique_ptr<DbfFile>> DbfFile::Create(platform::FileSystem& fs, const std::string& path,
                                                 std::vector<FieldDef> fields) {
  Status s = PrepareNewFields(&fields);
  if (!s.ok()) return s;
  DbfLayout layout;
  layout.version = 0x03;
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
  std::string real = (*file)->path();
  file->reset();  // give up the exclusive hold of the creation; reopen shared
  return Open(fs, real);
}

Status DbfFile::LoadBlock(uint32_t block, size_t slot) {
  Slot& sl = slots_[slot];
  uint32_t first = block * records_per_block_ + 1;
  uint32_t records = std::min(records_per_block_, written_count_ - first + 1);
  sl.bytes.resize(size_t(records) * layout_.record_len);
  uint64_t offset = layout_.header_len + uint64_t(first - 1) * layout_.record_len;
  size_t got = 0;
  sl.block = UINT32_MAX;
  Status s = file_->ReadAt(offset, sl.bytes.data(), sl.bytes.size(), &got);
  if (!s.ok()) return s;
  if (got != sl.bytes.size()) return Status::Corruption(path() + ": the file ends inside record " + std::to_string(first + got / layout_.record_len));
  sl.block = block;
  sl.records = records;
  return Status::OK();
}

Status DbfFile::ReadRecord(uint32_t recno, std::string* out) {
  if (recno < 1 || recno > layout_.record_count) return Status::InvalidArgument("no record " + std::to_string(recno));
  if (recno > written_count_) {
    out->assign(pending_, size_t(recno - written_count_ - 1) * layout_.record_len, layout_.record_len);
    return Status::OK();
  }
  uint32_t block = (recno - 1) / records_per_block_;
  size_t slot = block % slots_.size();
  uint32_t index = (recno - 1) % records_per_block_;
  if (slots_[slot].block != block || index >= slots_[slot].records) {
    Status s = LoadBlock(block, slot);
    if (!s.ok()) return s;
  }
  out->assign(slots_[slot].bytes, size_t(index) * layout_.record_len, layout_.record_len);
  return Status::OK();
}

Status DbfFile::ReadRecords(uint32_t first, uint32_t count, std::string* out) {
  if (first < 1 || count == 0 || first > layout_.record_count || count > layout_.record_count - first + 1)
    return Status::InvalidArgument("no records " + std::to_string(first) + " to " + std::to_string(uint64_t(first) + count - 1));
  if (uint64_t(first) + count - 1 > written_count_) {
    Status s = FlushAppends();
    if (!s.ok()) return s;
  }
  out->resize(size_t(count) * layout_.record_len);
  uint64_t offset = layout_.header_len + uint64_t(first - 1) * layout_.record_len;
  size_t got = 0;
  Status s = file_->ReadAt(offset, out->data(), out->size(), &got);
  if (!s.ok()) return s;
  if (got != out->size())
    return Status::Corruption(path() + ": the file ends inside record " + std::to_string(first + got / layout_.record_len));
  return Status::OK();
}

void DbfFile::DropCachedBlock(uint32_t recno) {
  uint32_t block = (recno - 1) / records_per_block_;
  Slot& sl = slots_[block % slots_.size()];
  if (sl.block == block) sl.block = UINT32_MAX;
}

Status DbfFile::WriteRecord(uint32_t recno, std::string_view bytes) {
  if (read_only_) return Status::IOError(path() + ": opened read-only");
  if (recno < 1 || recno > layout_.record_count) return Status::InvalidArgument("no record " + std::to_string(recno));
  if (bytes.size() != layout_.record_len) return Status::InvalidArgument("record of the wrong length");
  if (recno > written_count_) {
    pending_.replace(size_t(recno - written_count_ - 1) * layout_.record_len, bytes.size(), bytes);
    return Status::OK();
  }
  uint64_t offset = layout_.header_len + uint64_t(recno - 1) * layout_.record_len;
  Status s = file_->WriteAt(offset, bytes.data(), bytes.size());
  uint32_t block = (recno - 1) / records_per_block_;
  Slot& sl = slots_[block % slots_.size()];
  if (sl.block == block) {
    if (s.ok()) {
      std::memcpy(sl.bytes.data() + size_t((recno - 1) % records_per_block_) * layout_.record_len, bytes.data(),
                  bytes.size());
    } else {
      sl.block = UINT32_MAX;
    }
  }
  return s;
}

Result<uint32_t> DbfFile::Append(std::string_view bytes) {
  if (read_only_) return Status::IOError(path() + ": opened read-only");
  if (bytes.size() != layout_.record_len) return Status::InvalidArgument("record of the wrong length");
  if (layout_.record_count == UINT32_MAX) return Status::InvalidArgument("table full");
  if (!pending_.empty() && pending_.size() + bytes.size() > kAppendBufferBytes) {
    Status s = FlushAppends();
    if (!s.ok()) return s;
  }
  if (pending_.capacity() < kAppendBufferBytes) pending_.reserve(kAppendBufferBytes);
  pending_.append(bytes);
  return ++layout_.record_count;
}

Status DbfFile::FlushAppends() {
  if (pending_.empty()) return Status::OK();
  const uint32_t count = layout_.record_count;
  const uint64_t offset = layout_.header_len + uint64_t(written_count_) * layout_.record_len;
  pending_.push_back(char(kDbfEofMarker));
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
  return s.ok() ? file_->Sync() : s;
}

Status DbfFile::SetVersion(uint8_t version) {
  if (read_only_) return Status::IOError(path() + ": opened read-only");
  Status s = file_->WriteAt(0, &version, 1);
  if (s.ok()) layout_.version = version;
  return s;
}

Status DbfFile::SetTableFlags(uint8_t flags) {
  if (read_only_) return Status::IOError(path() + ": opened read-only");
  Status s = file_->WriteAt(kDbfTableFlagsOffset, &flags, 1);
  if (s.ok()) layout_.table_flags = flags;
  return s;
}

}  // namespace pamiro::engine
