// Central-directory reader. The end record is searched backwards from the end
// of the file within the largest span a comment allows; a candidate counts only
// when the directory it describes fits the file and parses. Bytes in front of
// the archive are detected by comparing where the directory really lies with
// the offset the end record gives for it.
#include "zip/central_directory.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/coding.h"
#include "platform/file_system.h"

namespace pamiro::zip {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kMaxComment = 0xFFFF;
// A directory larger than this is refused rather than read into memory.
constexpr uint64_t kMaxDirectorySize = 256ull << 20;

uint64_t DecodeLE64(const uint8_t* p) {
  return uint64_t(DecodeLE32(p)) | (uint64_t(DecodeLE32(p + 4)) << 32);
}

// The archive, opened for shared reading through the platform layer.
class FileReader {
 public:
  FileReader(const std::string& path, platform::FileSystem& fs) : path_(path) {
    auto file =
        fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
    if (file.ok()) {
      file_ = std::move(*file);
    } else {
      open_status_ = file.status();
    }
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Corruption for a directory, NotFound for any other file that does not
  // open.
  Status OpenStatus() const {
    if (file_) return Status::OK();
    if (open_status_.code() == Status::Code::kInvalidArgument)
      return Status::Corruption(path_ + ": not a file");
    return Status::NotFound(open_status_.message());
  }
  Result<uint64_t> Size() { return file_->Size(); }
  // Reads exactly n bytes at offset.
  Status ReadExact(uint64_t offset, void* buf, size_t n) {
    size_t got = 0;
    Status s = file_->ReadAt(offset, buf, n, &got);
    if (!s.ok()) return Status::IOError(s.message());
    if (got < n) return Status::Corruption(path_ + ": unexpected end of file");
    return Status::OK();
  }

 private:
  std::string path_;
  std::unique_ptr<platform::File> file_;
  Status open_status_ = Status::OK();
};

// Where the end record says the directory is, with its zip64 values applied.
struct EndRecord {
  uint64_t entries = 0;
  uint64_t directory_size = 0;
  uint64_t directory_offset = 0;  // as recorded
  uint64_t directory_end = 0;     // file position where the directory must end
  uint64_t comment_end = 0;  // file position after the end record's comment
  bool zip64 = false;
};

Status NotSplit(uint32_t disk, uint32_t directory_disk, uint64_t on_disk,
                uint64_t total) {
  if (disk != 0 || directory_disk != 0 || on_disk != total) {
    return Status::NotSupported("archive split over several volumes");
  }
  return Status::OK();
}

// Applies the zip64 end record that the locator in front of the end record at
// `end_pos` points to.
Status ReadZip64End(FileReader& file, uint64_t end_pos, EndRecord* rec) {
  if (end_pos < kZip64LocatorSize + kZip64EndSize)
    return Status::Corruption("no zip64 locator");
  uint8_t loc[kZip64LocatorSize];
  uint64_t loc_pos = end_pos - kZip64LocatorSize;
  Status s = file.ReadExact(loc_pos, loc, sizeof loc);
  if (!s.ok()) return s;
  if (DecodeLE32(loc) != kZip64LocatorSignature)
    return Status::Corruption("no zip64 locator");
  if (DecodeLE32(loc + 16) > 1 || DecodeLE32(loc + 4) != 0) {
    return Status::NotSupported("archive split over several volumes");
  }
  // The zip64 end record normally sits right before the locator; its recorded
  // offset is wrong by the length of any bytes put in front of the archive.
  uint64_t candidates[2] = {loc_pos - kZip64EndSize, DecodeLE64(loc + 8)};
  for (uint64_t pos : candidates) {
    if (pos > loc_pos - kZip64EndSize) continue;
    uint8_t z[kZip64EndSize];
    if (!file.ReadExact(pos, z, sizeof z).ok() ||
        DecodeLE32(z) != kZip64EndSignature)
      continue;
    s = NotSplit(DecodeLE32(z + 16), DecodeLE32(z + 20), DecodeLE64(z + 24),
                 DecodeLE64(z + 32));
    if (!s.ok()) return s;
    rec->entries = DecodeLE64(z + 32);
    rec->directory_size = DecodeLE64(z + 40);
    rec->directory_offset = DecodeLE64(z + 48);
    rec->directory_end = pos;
    rec->zip64 = true;
    return Status::OK();
  }
  return Status::Corruption("zip64 end record missing");
}

Result<EndRecord> ReadEndRecordAt(FileReader& file, uint64_t pos,
                                  const uint8_t* e) {
  EndRecord rec;
  rec.comment_end = pos + kEndSize + DecodeLE16(e + 20);
  uint16_t disk = DecodeLE16(e + 4), directory_disk = DecodeLE16(e + 6);
  uint16_t on_disk = DecodeLE16(e + 8), total = DecodeLE16(e + 10);
  uint32_t size32 = DecodeLE32(e + 12), offset32 = DecodeLE32(e + 16);
  if (disk != 0xFFFF && directory_disk != 0xFFFF) {
    Status s = NotSplit(disk, directory_disk, on_disk, total);
    if (!s.ok()) return s;
  }
  rec.entries = total;
  rec.directory_size = size32;
  rec.directory_offset = offset32;
  rec.directory_end = pos;
  // A zip64 end record is used whenever its locator precedes the end record,
  // even when the 32-bit fields hold real values: the directory then ends
  // before the zip64 record, not before the end record.
  bool has_locator = false;
  if (pos >= kZip64LocatorSize) {
    uint8_t sig[4];
    has_locator = file.ReadExact(pos - kZip64LocatorSize, sig, 4).ok() &&
                  DecodeLE32(sig) == kZip64LocatorSignature;
  }
  if (has_locator || total == 0xFFFF || size32 == 0xFFFFFFFF ||
      offset32 == 0xFFFFFFFF || disk == 0xFFFF) {
    Status s = ReadZip64End(file, pos, &rec);
    if (!s.ok()) return s;
  }
  return rec;
}

// Applies the zip64 extra field of a central record to the fields that hold
// their 32-bit "see zip64" marker.
Status ApplyZip64Extra(const uint8_t* extra, size_t len, CentralEntry* e) {
  size_t i = 0;
  while (i + 4 <= len) {
    uint16_t id = DecodeLE16(extra + i), size = DecodeLE16(extra + i + 2);
    if (i + 4 + size > len) break;
    if (id == 0x0001) {
      const uint8_t* p = extra + i + 4;
      size_t left = size;
      auto take = [&](uint64_t* field) -> bool {
        if (*field != 0xFFFFFFFF) return true;
        if (left < 8) return false;
        *field = DecodeLE64(p);
        p += 8;
        left -= 8;
        return true;
      };
      if (!take(&e->uncompressed_size) || !take(&e->compressed_size) ||
          !take(&e->local_header_offset)) {
        return Status::Corruption("short zip64 extra field");
      }
      return Status::OK();
    }
    i += 4 + size;
  }
  return Status::OK();
}

Status ParseDirectory(const std::vector<uint8_t>& dir,
                      uint64_t expected_entries,
                      std::vector<CentralEntry>* out) {
  size_t pos = 0;
  while (pos < dir.size()) {
    if (dir.size() - pos < kCentralSize ||
        DecodeLE32(&dir[pos]) != kCentralSignature) {
      return Status::Corruption("damaged central directory record");
    }
    const uint8_t* r = &dir[pos];
    size_t name_len = DecodeLE16(r + 28), extra_len = DecodeLE16(r + 30);
    size_t comment_len = DecodeLE16(r + 32);
    size_t record = kCentralSize + name_len + extra_len + comment_len;
    if (dir.size() - pos < record)
      return Status::Corruption("central directory record too long");
    CentralEntry e;
    e.version_made_by = DecodeLE16(r + 4);
    e.flags = DecodeLE16(r + 8);
    e.method = DecodeLE16(r + 10);
    e.crc32 = DecodeLE32(r + 16);
    e.compressed_size = DecodeLE32(r + 20);
    e.uncompressed_size = DecodeLE32(r + 24);
    e.external_attributes = DecodeLE32(r + 38);
    e.local_header_offset = DecodeLE32(r + 42);
    e.name.assign(reinterpret_cast<const char*>(r + kCentralSize), name_len);
    Status s = ApplyZip64Extra(r + kCentralSize + name_len, extra_len, &e);
    if (!s.ok()) return s;
    out->push_back(std::move(e));
    pos += record;
  }
  if (out->size() != expected_entries) {
    return Status::Corruption("entry count differs from the end record");
  }
  return Status::OK();
}

// Reads the directory an end-record candidate describes.
Status ReadFromEndRecord(FileReader& file, uint64_t file_size,
                         const EndRecord& rec, CentralDirectory* cd) {
  if (rec.directory_size > rec.directory_end)
    return Status::Corruption("directory too large");
  if (rec.directory_size > kMaxDirectorySize)
    return Status::NotSupported("directory too large");
  // Each record takes at least 46 bytes, so the count cannot exceed what fits.
  if (rec.entries > rec.directory_size / kCentralSize) {
    return Status::Corruption("entry count does not fit the directory");
  }
  uint64_t real_start = rec.directory_end - rec.directory_size;
  if (real_start < rec.directory_offset)
    return Status::Corruption("directory offset past its place");
  std::vector<uint8_t> dir(size_t(rec.directory_size));
  Status s = file.ReadExact(real_start, dir.data(), dir.size());
  if (!s.ok()) return s;
  std::vector<CentralEntry> entries;
  s = ParseDirectory(dir, rec.entries, &entries);
  if (!s.ok()) return s;

  cd->archive_start = real_start - rec.directory_offset;
  cd->zip64 = rec.zip64;
  cd->extra_bytes_after = rec.comment_end < file_size;
  uint64_t first_local =
      rec.directory_offset;  // an empty archive starts with its directory
  for (const CentralEntry& e : entries)
    first_local = std::min(first_local, e.local_header_offset);
  cd->extra_bytes_before = cd->archive_start + first_local > 0;
  if (!entries.empty()) {
    uint8_t sig[4];
    uint64_t at = cd->archive_start + first_local;
    if (at > real_start || !file.ReadExact(at, sig, 4).ok() ||
        DecodeLE32(sig) != kLocalSignature) {
      return Status::Corruption("first entry missing");
    }
  }
  cd->entries = std::move(entries);
  return Status::OK();
}

}  // namespace

Result<CentralDirectory> ReadCentralDirectory(const std::string& path,
                                              platform::FileSystem& fs) {
  FileReader file(path, fs);
  Status s = file.OpenStatus();
  if (!s.ok()) return s;
  Result<uint64_t> size = file.Size();
  if (!size.ok()) return size.status();
  const uint64_t file_size = *size;
  if (file_size < kEndSize)
    return Status::Corruption("no end of central directory record");

  const uint64_t tail_len =
      std::min<uint64_t>(file_size, kEndSize + kMaxComment);
  const uint64_t tail_pos = file_size - tail_len;
  std::vector<uint8_t> tail(size_t(tail_len), 0);
  s = file.ReadExact(tail_pos, tail.data(), tail.size());
  if (!s.ok()) return s;

  Status last = Status::Corruption("no end of central directory record");
  for (size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    if (DecodeLE32(&tail[i]) != kEndSignature) continue;
    const uint64_t pos = tail_pos + i;
    if (pos + kEndSize + DecodeLE16(&tail[i] + 20) > file_size) continue;
    Result<EndRecord> rec = ReadEndRecordAt(file, pos, &tail[i]);
    if (!rec.ok()) {
      if (rec.status().code() == Status::Code::kNotSupported)
        return rec.status();
      last = rec.status();
      continue;
    }
    CentralDirectory cd;
    s = ReadFromEndRecord(file, file_size, *rec, &cd);
    if (s.ok()) {
      // The check above keeps the comment inside the tail.
      cd.comment.assign(reinterpret_cast<const char*>(&tail[i] + kEndSize),
                        DecodeLE16(&tail[i] + 20));
      return cd;
    }
    if (s.code() == Status::Code::kNotSupported ||
        s.code() == Status::Code::kIOError)
      return s;
    last = s;
  }
  return last;
}

}  // namespace pamiro::zip
