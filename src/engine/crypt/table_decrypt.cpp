// Whole-file decryption through a temporary file and an atomic rename.
//   1. Remove a stale temporary file of ours; create a fresh one.
//   2. Copy the header with the plain version byte, then the records chunk by
//      chunk, decrypting each marked record, then the bytes after the records.
//   3. Flush the temporary file, rename it over the table, flush the directory.
// Until step 3's rename the table's name holds the untouched original.
#include "engine/crypt/table_decrypt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/dbf/dbf_header.h"

namespace pamiro::engine {
namespace {

uint8_t PlainVersion(uint8_t v) { return v == 0xF6 ? 0xF5 : uint8_t((v & 0xF0) | 0x03); }

}  // namespace

std::string DecryptTempPath(const std::string& table_path) { return table_path + ".decrypt-tmp"; }

Status RemoveStaleDecryptTemp(platform::FileSystem& fs, const std::string& table_path) {
  std::string temp = DecryptTempPath(table_path);
  if (!fs.FileExists(temp)) return Status::OK();
  if (fs.IsHeld(temp)) return Status::InUse(temp + ": held by another program");
  return fs.RemoveFile(temp);
}

Status SyncDirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::IOError(dir + ": " + std::strerror(errno));
  int rc = fsync(fd);
  int err = errno;
  close(fd);
  if (rc != 0) return Status::IOError(dir + ": " + std::strerror(err));
  return Status::OK();
}

Status DecryptTableFile(platform::FileSystem& fs, const std::string& path, const CipherKey& key,
                        const DecryptOptions& options) {
  auto notify = [&](DecryptOptions::Stage s) {
    if (options.observer) options.observer(s);
  };
  auto src = fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
  if (!src.ok()) return src.status();
  const std::string real = (*src)->path();
  auto size = (*src)->Size();
  if (!size.ok()) return size.status();
  std::vector<uint8_t> head(std::min<uint64_t>(*size, 65535));
  size_t got = 0;
  Status s = (*src)->ReadAt(0, head.data(), head.size(), &got);
  if (!s.ok()) return s;
  auto layout = ParseDbfHeader(head.data(), got, *size);
  if (!layout.ok()) return layout.status();
  if (!layout->encrypted()) return Status::Corruption(real + ": the table is not encrypted");

  s = RemoveStaleDecryptTemp(fs, real);
  if (!s.ok()) return s;
  const std::string temp = DecryptTempPath(real);
  auto dst = fs.Create(temp);
  if (!dst.ok()) return dst.status();
  notify(DecryptOptions::Stage::kTempCreated);
  auto fail = [&](Status st) {
    dst->reset();
    fs.RemoveFile(temp);
    return st;
  };

  head[0] = PlainVersion(head[0]);
  s = (*dst)->WriteAt(0, head.data(), layout->header_len);
  if (!s.ok()) return fail(s);

  const uint32_t rec_len = layout->record_len;
  const uint32_t per_chunk = std::max<uint32_t>(1, options.records_per_chunk);
  std::vector<uint8_t> buf(size_t(per_chunk) * rec_len);
  for (uint32_t first = 0; first < layout->record_count; first += per_chunk) {
    uint32_t n = std::min(per_chunk, layout->record_count - first);
    uint64_t offset = layout->header_len + uint64_t(first) * rec_len;
    s = (*src)->ReadAt(offset, buf.data(), size_t(n) * rec_len, &got);
    if (s.ok() && got != size_t(n) * rec_len) s = Status::Corruption(real + ": the file ends inside its records");
    if (!s.ok()) return fail(s);
    for (uint32_t r = 0; r < n; ++r) {
      uint8_t* rec = buf.data() + size_t(r) * rec_len;
      if (rec[0] != 'E' && rec[0] != 'D') continue;  // plain record in an encrypted table
      DecryptBytes(key, rec + 1, rec_len - 1);
      rec[0] = rec[0] == 'E' ? ' ' : '*';
    }
    s = (*dst)->WriteAt(offset, buf.data(), size_t(n) * rec_len);
    if (!s.ok()) return fail(s);
    notify(DecryptOptions::Stage::kChunkWritten);
  }
  // The end-of-file marker and whatever follows the records, unchanged.
  uint64_t tail = layout->header_len + uint64_t(layout->record_count) * rec_len;
  while (tail < *size) {
    size_t n = size_t(std::min<uint64_t>(buf.size(), *size - tail));
    s = (*src)->ReadAt(tail, buf.data(), n, &got);
    if (s.ok() && got == 0) break;
    if (s.ok()) s = (*dst)->WriteAt(tail, buf.data(), got);
    if (!s.ok()) return fail(s);
    tail += got;
  }
  s = (*dst)->Sync();
  if (!s.ok()) return fail(s);
  notify(DecryptOptions::Stage::kTempSynced);
  dst->reset();
  src->reset();
  s = fs.Rename(temp, real);
  if (!s.ok()) {
    fs.RemoveFile(temp);
    return s;
  }
  notify(DecryptOptions::Stage::kRenamed);
  return SyncDirectoryOf(real);
}

}  // namespace pamiro::engine
