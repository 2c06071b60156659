// The table cipher: the working key, the per-record byte stream cipher and the
// decryption of a whole table file. The file is never rewritten in place: the
// decrypted table is streamed into a temporary file beside it, flushed, and
// renamed over the original, so a crash leaves one whole table or the other.
#include "engine/crypt/table_cipher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/coding.h"
#include "common/secret_wipe.h"
#include "engine/dbf/dbf_header.h"
#include "platform/file_replacement.h"
#include "platform/path.h"

namespace pamiro::crypt {
namespace {

constexpr uint32_t kMultiplier = 0x278DDE6Du;
using engine::kDbfHeaderSize;
// The smallest header: 32 bytes and the descriptor terminator.
constexpr uint32_t kMinHeaderLen = kDbfHeaderSize + 1;
// Records are streamed in blocks of about this many bytes.
constexpr size_t kBlockBytes = size_t(4) << 20;

uint32_t Swap16(uint32_t s) { return (s << 16) | (s >> 16); }

uint8_t RotateRight(uint8_t x, unsigned r) {
  return uint8_t((x >> r) | (x << ((8 - r) & 7)));
}
uint8_t RotateLeft(uint8_t x, unsigned r) {
  return uint8_t((x << r) | (x >> ((8 - r) & 7)));
}

// The generator of the stream: a multiplicative congruential state whose high
// half, mixed with a pair of key bytes, gives one 16-bit word per data byte.
// Every copy of key material it holds is wiped when it goes.
class Keystream {
 public:
  explicit Keystream(const Key& key) {
    for (int j = 0; j < 7; ++j)
      pairs_[j] = uint16_t(key[j] | (key[j + 1] << 8));
    uint32_t s = 0;
    for (int j = 0; j < 7; ++j) s = Swap16(s) * 17u + pairs_[j];
    s |= 1u;
    first_word_ = uint16_t(s);
    first_state_ = Swap16(s);
    Restart();
  }
  ~Keystream() {
    WipeBytes(pairs_, sizeof(pairs_));
    WipeBytes(&first_word_, sizeof(first_word_));
    WipeBytes(&first_state_, sizeof(first_state_));
    WipeBytes(&word_, sizeof(word_));
    WipeBytes(&state_, sizeof(state_));
  }
  Keystream(const Keystream&) = delete;
  Keystream& operator=(const Keystream&) = delete;

  void Restart() {
    word_ = first_word_;
    state_ = first_state_;
    pos_ = 0;
  }
  // The word for the current byte.
  uint16_t word() const { return word_; }
  // Moves to the word of the next byte.
  void Advance() {
    state_ *= kMultiplier;
    word_ = uint16_t(((state_ >> 16) | 1u) + pairs_[pos_]);
    pos_ = pos_ == 6 ? 0 : pos_ + 1;
  }

 private:
  uint16_t pairs_[7];
  uint16_t first_word_;
  uint32_t first_state_;
  uint16_t word_ = 0;
  uint32_t state_ = 0;
  unsigned pos_ = 0;
};

// The stream of one record body, worked out once per table: the stream restarts
// for every record, so every record uses the same add and rotate amounts.
class RecordStream {
 public:
  RecordStream(const Key& key, size_t body_len)
      : add_(body_len), rotate_(body_len) {
    Keystream ks(key);
    for (size_t i = 0; i < body_len; ++i) {
      add_[i] = uint8_t(ks.word());
      rotate_[i] = uint8_t(ks.word() & 7);
      ks.Advance();
    }
  }
  ~RecordStream() {
    WipeBytes(add_.data(), add_.size());
    WipeBytes(rotate_.data(), rotate_.size());
  }
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  void Decrypt(uint8_t* body) const {
    const size_t n = add_.size();
    for (size_t i = 0; i < n; ++i)
      body[i] = RotateLeft(uint8_t(body[i] - add_[i]), rotate_[i]);
  }

 private:
  std::vector<uint8_t> add_;
  std::vector<uint8_t> rotate_;
};

// The header fields the copy relies on, checked against the real file size.
struct TableLayout {
  uint8_t version = 0;
  uint32_t header_len = 0;
  uint32_t record_len = 0;
  uint64_t record_count = 0;
  uint64_t file_size = 0;
};

Result<TableLayout> ReadLayout(platform::File& file) {
  Result<uint64_t> size = file.Size();
  if (!size.ok()) return size.status();
  const std::string& name = file.path();
  uint8_t header[kDbfHeaderSize];
  size_t got = 0;
  Status s = file.ReadAt(0, header, sizeof(header), &got);
  if (!s.ok()) return s;
  if (got < sizeof(header))
    return Status::Corruption(name + ": shorter than a table header");
  TableLayout t;
  t.version = header[0];
  t.record_count = DecodeLE32(header + 4);
  t.header_len = DecodeLE16(header + 8);
  t.record_len = DecodeLE16(header + 10);
  t.file_size = *size;
  if (t.header_len < kMinHeaderLen || t.header_len > t.file_size) {
    return Status::Corruption(name + ": header length " +
                              std::to_string(t.header_len) +
                              " does not fit the file");
  }
  if (t.record_len < 1) return Status::Corruption(name + ": record length 0");
  // Both factors are below 2^32, so the product cannot overflow 64 bits.
  const uint64_t records_end = t.header_len + t.record_count * t.record_len;
  if (records_end > t.file_size) {
    return Status::Corruption(name + ": " + std::to_string(t.record_count) +
                              " records of " + std::to_string(t.record_len) +
                              " bytes do not fit in " +
                              std::to_string(t.file_size) + " bytes");
  }
  return t;
}

// Reads exactly n bytes at offset; a short read means the file shrank under us.
Status ReadExactly(platform::File& file, uint64_t offset, uint8_t* buf,
                   size_t n) {
  size_t got = 0;
  Status s = file.ReadAt(offset, buf, n, &got);
  if (!s.ok()) return s;
  if (got != n)
    return Status::IOError(file.path() + ": the file shrank while it was read");
  return Status::OK();
}

// Copies the table from `in` to `out`, decrypting the encrypted records.
Status CopyDecrypted(platform::File& in, platform::File& out,
                     const TableLayout& t, const Key& key) {
  // Header and descriptors: unchanged but for the version byte.
  std::vector<uint8_t> buf(std::max<size_t>(t.header_len, kBlockBytes));
  Status s = ReadExactly(in, 0, buf.data(), t.header_len);
  if (!s.ok()) return s;
  buf[0] = PlainVersion(t.version);
  s = out.WriteAt(0, buf.data(), t.header_len);
  if (!s.ok()) return s;

  const RecordStream stream(key, t.record_len - 1);
  const size_t per_block = std::max<size_t>(1, kBlockBytes / t.record_len);
  if (buf.size() < per_block * t.record_len)
    buf.resize(per_block * t.record_len);
  uint64_t offset = t.header_len;
  for (uint64_t done = 0; done < t.record_count;) {
    const size_t n =
        size_t(std::min<uint64_t>(per_block, t.record_count - done));
    const size_t bytes = n * t.record_len;
    s = ReadExactly(in, offset, buf.data(), bytes);
    if (!s.ok()) return s;
    for (size_t r = 0; r < n; ++r) {
      uint8_t* rec = buf.data() + r * t.record_len;
      if (IsEncryptedFlag(rec[0])) {
        stream.Decrypt(rec + 1);
        rec[0] = PlainFlag(rec[0]);
      }
    }
    s = out.WriteAt(offset, buf.data(), bytes);
    if (!s.ok()) return s;
    offset += bytes;
    done += n;
  }

  // Whatever follows the records (the end marker, stray bytes) is kept as it
  // is.
  while (offset < t.file_size) {
    const size_t n =
        size_t(std::min<uint64_t>(buf.size(), t.file_size - offset));
    s = ReadExactly(in, offset, buf.data(), n);
    if (!s.ok()) return s;
    s = out.WriteAt(offset, buf.data(), n);
    if (!s.ok()) return s;
    offset += n;
  }
  return Status::OK();
}

}  // namespace

Key DeriveKey(std::string_view password) {
  Key padded{};
  std::memcpy(padded.data(), password.data(),
              std::min(password.size(), padded.size()));
  Key key = padded;
  EncryptBytes(padded, key.data(), key.size());
  WipeBytes(padded.data(), padded.size());
  return key;
}

void EncryptBytes(const Key& key, uint8_t* data, size_t n) {
  Keystream ks(key);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t w = ks.word();
    data[i] = uint8_t(RotateRight(data[i], w & 7) + uint8_t(w));
    ks.Advance();
  }
}

void DecryptBytes(const Key& key, uint8_t* data, size_t n) {
  Keystream ks(key);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t w = ks.word();
    data[i] = RotateLeft(uint8_t(data[i] - uint8_t(w)), w & 7);
    ks.Advance();
  }
}

bool DecryptRecord(const Key& key, uint8_t* record, size_t record_len) {
  if (record_len == 0 || !IsEncryptedFlag(record[0])) return false;
  DecryptBytes(key, record + 1, record_len - 1);
  record[0] = PlainFlag(record[0]);
  return true;
}

void WipeKey(Key* key) { WipeBytes(key->data(), key->size()); }

bool IsEncryptedVersion(uint8_t version) { return (version & 0x0F) == 0x06; }

uint8_t PlainVersion(uint8_t version) {
  return uint8_t((version & 0xF0) | 0x03);
}

std::string DecryptTempPath(const std::string& table_path) {
  return platform::DirectoryPart(table_path) + "." +
         platform::BaseName(table_path) + ".decrypt-tmp";
}

Status DecryptTableFile(platform::FileSystem& fs, const std::string& path,
                        const Key& key, platform::File* caller_open) {
  if (!fs.FileExists(path)) return Status::NotFound(path + ": no such table");
  const std::string real = fs.Resolve(path);
  const std::string temp = DecryptTempPath(real);
  // Asked only while this call holds no open of the table itself.
  auto held_elsewhere = [&] {
    return caller_open ? caller_open->HeldElsewhere() : fs.IsHeld(real);
  };
  // Refused before the copy, which would be for nothing.
  if (held_elsewhere())
    return Status::InUse(real + ": held by another program");

  // A temporary file left by an interrupted call is a partial copy: drop it.
  // The platform refuses while another open holds it (a decryption running).
  // Any other entry of that name (a directory, a symbolic link) stays, and
  // the temporary file is then not made: it is only ever made new.
  if (fs.FileExists(temp)) {
    Status s = fs.RemoveFile(temp);
    if (!s.ok()) return s;
  }

  // Opened for writing only so that a read-only table is refused as every
  // writer refuses it; nothing is written through this handle.
  auto in =
      fs.Open(real, platform::Access::kReadWrite, platform::Share::kDenyNone);
  if (!in.ok()) return in.status();
  Result<TableLayout> layout = ReadLayout(**in);
  if (!layout.ok()) return layout.status();
  if (!IsEncryptedVersion(layout->version)) {
    return Status::InvalidArgument(real + ": the table is not encrypted");
  }

  platform::FileReplacement::Options options;
  options.temp_path = temp;
  auto out = platform::FileReplacement::Begin(fs, real, options);
  if (!out.ok()) return out.status();
  Status s = CopyDecrypted(**in, (*out)->file(), *layout, key);
  in->reset();
  // Another program may have opened the table while it was copied.
  if (s.ok()) s = (*out)->Commit(held_elsewhere);
  if (s.ok() || !(*out)->committed()) return s;
  return Status::IOError(
      real +
      ": decrypted, but the directory could not be flushed: " + s.message());
}

}  // namespace pamiro::crypt
