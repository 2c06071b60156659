// The ZIP writer, over libzip. Both ends of libzip go through the platform's
// file layer by source callbacks:
//  - an input file that is stored is an InputSource (a FileReadSource) that
//    reads it in 1 MiB chunks; one that is deflated is a DeflatedInputSource,
//    which deflates it in 1 MiB blocks on all the machine's cores
//    (ParallelDeflate) and gives libzip the deflated stream. Either way the
//    writer holds no more than a few chunks of any file at a time;
//  - the archive is an ArchiveSink over the caller's file; libzip writes it
//    front to back, seeks back to complete each entry's local header, and asks
//    for a commit, which flushes the file.
// Each source keeps the CRC-32 of the bytes it read from its file.
#include "zip/zip_writer.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "zip/file_read_source.h"
#include "zip/quick_deflate.h"

namespace pamiro::zip {
namespace {

constexpr size_t kChunk = size_t(1) << 20;
constexpr size_t kSampleCount = 8;
constexpr size_t kSampleSize = 128 << 10;
constexpr double kDeflateAtMost = 0.25;

// The first failure seen by any source callback, kept in our own terms: libzip
// only passes its error numbers on. `input` names the file whose read failed,
// empty for a failure to write the archive.
struct WriteFailure {
  Status status;
  std::string input;
  void Note(const std::string& name, const Status& cause) {
    if (status.ok()) {
      status = cause;
      input = name;
    }
  }
};

// Answers for the archive sink's commands.
zip_int64_t ReportError(zip_error_t* error, void* data, zip_uint64_t len) {
  return zip_error_to_data(error, data, len);
}

zip_int64_t Fail(zip_error_t* error, int zip_code, int system_code = 0) {
  zip_error_set(error, zip_code, system_code);
  return -1;
}

// One input file, read front to back (seeks allowed) through platform::File in
// chunks of kChunk. A file that fails to read, or is shorter or longer than
// when its entry was made, fails the write with its name. The CRC-32 of the
// bytes handed out is kept while they come in order from the start.
class InputSource final : public FileReadSource {
 public:
  InputSource(std::string name, std::unique_ptr<platform::File> file,
              uint64_t size, time_t mtime, WriteFailure* failure)
      : FileReadSource(std::move(file), 0, size, mtime),
        name_(std::move(name)),
        failure_(failure) {}

  // The CRC-32 of the file's bytes, once all were handed out in order.
  std::optional<uint32_t> crc() const {
    if (crc_end_ != size()) return std::nullopt;
    return crc_;
  }

 private:
  void Opened() override {
    buffer_start_ = buffer_end_ = 0;
    crc_ = uint32_t(crc32(0, nullptr, 0));
    crc_end_ = 0;
  }

  zip_int64_t Read(uint8_t* out, zip_uint64_t len) override {
    const uint64_t pos = this->pos(), size = this->size();
    if (pos >= size) {
      // The end: the file must still be as long as when its entry was made.
      Result<uint64_t> now = file().Size();
      if (!now.ok()) return ReadFault(now.status());
      if (*now != size)
        return ReadFault(
            Status::IOError(file().path() + ": changed while it was copied"));
      return 0;
    }
    if (pos < buffer_start_ || pos >= buffer_end_) {
      if (buffer_.empty()) buffer_.resize(kChunk);
      const size_t want = size_t(std::min<uint64_t>(kChunk, size - pos));
      size_t got = 0;
      Status s = file().ReadAt(pos, buffer_.data(), want, &got);
      if (!s.ok()) return ReadFault(s);
      if (got < want)
        return ReadFault(
            Status::IOError(file().path() + ": changed while it was copied"));
      buffer_start_ = pos;
      buffer_end_ = pos + got;
    }
    const size_t n = size_t(std::min<uint64_t>(len, buffer_end_ - pos));
    std::memcpy(out, buffer_.data() + (pos - buffer_start_), n);
    if (pos == crc_end_) {
      crc_ = uint32_t(crc32(crc_, out, uInt(n)));
      crc_end_ += n;
    }
    Advance(n);
    return zip_int64_t(n);
  }

  zip_int64_t ReadFault(const Status& s) {
    failure_->Note(name_, s);
    return Fail(ZIP_ER_READ, EIO);
  }

  std::string name_;
  WriteFailure* failure_;
  std::vector<uint8_t> buffer_;
  uint64_t buffer_start_ = 0, buffer_end_ = 0;
  uint32_t crc_ = 0;
  uint64_t crc_end_ = 0;  // the bytes from 0 up to here are in crc_
};

// One input file handed to libzip already deflated: a ParallelDeflate over the
// file, made when libzip opens the source. Its stat tells libzip the data is
// deflated, so libzip copies it as it comes, and gives the CRC once the end is
// reached. The file is read front to back on libzip's thread, with the same
// checks as InputSource.
class DeflatedInputSource {
 public:
  using Fault =
      std::function<void(const std::string&, uint64_t, uint8_t*, size_t)>;
  DeflatedInputSource(std::string name, std::unique_ptr<platform::File> file,
                      uint64_t size, time_t mtime, int level,
                      WriteFailure* failure, Fault fault)
      : name_(std::move(name)),
        file_(std::move(file)),
        size_(size),
        mtime_(mtime),
        level_(level),
        failure_(failure),
        fault_(std::move(fault)) {
    zip_error_init(&error_);
  }
  ~DeflatedInputSource() { zip_error_fini(&error_); }

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len,
                              zip_source_cmd_t cmd) {
    return static_cast<DeflatedInputSource*>(self)->Handle(data, len, cmd);
  }

  // The CRC-32 of the bytes read from the file, once its stream has ended.
  std::optional<uint32_t> crc() const { return crc_; }
  // Its stream's blocks, once it has ended.
  const std::vector<DeflatedBlock>& blocks() const { return blocks_; }
  // Reads exactly `n` bytes of the file at `offset`.
  Status ReadSource(uint64_t offset, uint8_t* out, size_t n) {
    size_t got = 0;
    Status s = file_->ReadAt(offset, out, n, &got);
    if (s.ok() && got < n)
      s = Status::IOError(file_->path() + ": changed while it was copied");
    return s;
  }

 private:
  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        Open();
        return 0;
      case ZIP_SOURCE_READ:
        return Read(static_cast<uint8_t*>(data), len);
      case ZIP_SOURCE_CLOSE:
        deflate_.reset();
        return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
        st->size = size_;
        st->comp_method = ZIP_CM_DEFLATE;
        st->mtime = mtime_;
        if (crc_) {
          st->valid |= ZIP_STAT_CRC;
          st->crc = *crc_;
        }
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      default:
        return Fail(&error_, ZIP_ER_OPNOTSUPP);
    }
  }

  void Open() {
    crc_.reset();
    blocks_.clear();
    stream_pos_ = 0;
    ParallelDeflate::Options options;
    options.level = level_;
    options.quick = level_ == kQuickDeflateLevel;
    deflate_ = std::make_unique<ParallelDeflate>(
        size_,
        [this](uint64_t offset, uint8_t* out, size_t n) {
          size_t got = 0;
          Status s = file_->ReadAt(offset, out, n, &got);
          if (s.ok() && got < n)
            s = Status::IOError(file_->path() +
                                ": changed while it was copied");
          if (!s.ok()) failure_->Note(name_, s);
          return s;
        },
        options);
  }

  zip_int64_t Read(uint8_t* out, zip_uint64_t len) {
    if (!deflate_) return Fail(&error_, ZIP_ER_INTERNAL);
    Result<size_t> n = deflate_->Read(out, size_t(len));
    if (!n.ok()) {
      failure_->Note("", n.status());  // a read failure came first
      return Fail(&error_, ZIP_ER_READ, EIO);
    }
    if (fault_ && *n > 0) fault_(name_, stream_pos_, out, *n);
    stream_pos_ += *n;
    if (*n == 0 && !crc_) {
      // The end: the file must still be as long as when its entry was made.
      Result<uint64_t> now = file_->Size();
      Status s = now.ok() ? Status::OK() : now.status();
      if (s.ok() && *now != size_)
        s = Status::IOError(file_->path() + ": changed while it was copied");
      if (!s.ok()) {
        failure_->Note(name_, s);
        return Fail(&error_, ZIP_ER_READ, EIO);
      }
      crc_ = deflate_->crc();
      blocks_ = deflate_->blocks();
    }
    return zip_int64_t(*n);
  }

  std::string name_;
  std::unique_ptr<platform::File> file_;
  uint64_t size_;
  time_t mtime_;
  int level_;
  WriteFailure* failure_;
  Fault fault_;
  zip_error_t error_;
  std::unique_ptr<ParallelDeflate> deflate_;
  std::optional<uint32_t> crc_;
  std::vector<DeflatedBlock> blocks_;
  uint64_t stream_pos_ = 0;
};

// The archive: a new, empty temporary file that libzip writes through a 1 MiB
// buffer. It reports no archive there before the write, so libzip starts an
// empty one.
class ArchiveSink {
 public:
  ArchiveSink(platform::File* file, WriteFailure* failure)
      : file_(file), failure_(failure) {
    zip_error_init(&error_);
  }
  ~ArchiveSink() { zip_error_fini(&error_); }

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len,
                              zip_source_cmd_t cmd) {
    return static_cast<ArchiveSink*>(self)->Handle(data, len, cmd);
  }

  bool committed() const { return committed_; }

 private:
  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_STAT:
        return Stat(data, len);
      case ZIP_SOURCE_BEGIN_WRITE:
        pending_.clear();
        pending_.reserve(kChunk);
        pending_at_ = end_ = 0;
        return 0;
      case ZIP_SOURCE_WRITE:
        return Write(static_cast<const uint8_t*>(data), len);
      case ZIP_SOURCE_SEEK_WRITE:
        return SeekWrite(data, len);
      case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(pending_at_ + pending_.size());
      case ZIP_SOURCE_COMMIT_WRITE:
        return Commit();
      case ZIP_SOURCE_ROLLBACK_WRITE:
        pending_.clear();
        return 0;
      case ZIP_SOURCE_REMOVE:
        // Only an archive without entries is removed; those are not made here.
        return Fail(&error_, ZIP_ER_INTERNAL);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_SEEK:
      case ZIP_SOURCE_TELL:
        // There is no earlier archive to read.
        return Fail(&error_, ZIP_ER_OPNOTSUPP);
      case ZIP_SOURCE_ERROR:
        return ReportError(&error_, data, len);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE |
               zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, -1);
      default:
        return Fail(&error_, ZIP_ER_OPNOTSUPP);
    }
  }

  // No archive is there until the write is committed.
  zip_int64_t Stat(void* data, zip_uint64_t len) {
    if (!committed_) return Fail(&error_, ZIP_ER_READ, ENOENT);
    zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
    if (st == nullptr) return -1;
    zip_stat_init(st);
    st->valid = ZIP_STAT_SIZE;
    st->size = end_;
    return sizeof(*st);
  }

  zip_int64_t SeekWrite(void* data, zip_uint64_t len) {
    if (!Flush()) return -1;
    zip_int64_t to =
        zip_source_seek_compute_offset(pending_at_, end_, data, len, &error_);
    if (to < 0) return -1;
    pending_at_ = uint64_t(to);
    return 0;
  }

  zip_int64_t Commit() {
    if (!Flush()) return -1;
    Status s = file_->Sync();
    if (!s.ok()) return WriteFault(s);
    committed_ = true;
    return 0;
  }

  zip_int64_t Write(const uint8_t* in, zip_uint64_t len) {
    if (pending_.size() + len > kChunk && !Flush()) return -1;
    if (len >= kChunk) {
      Status s = file_->WriteAt(pending_at_, in, len);
      if (!s.ok()) return WriteFault(s);
      pending_at_ += len;
      end_ = std::max(end_, pending_at_);
      return zip_int64_t(len);
    }
    pending_.insert(pending_.end(), in, in + len);
    end_ = std::max(end_, pending_at_ + pending_.size());
    return zip_int64_t(len);
  }

  bool Flush() {
    if (pending_.empty()) return true;
    Status s = file_->WriteAt(pending_at_, pending_.data(), pending_.size());
    if (!s.ok()) {
      WriteFault(s);
      return false;
    }
    pending_at_ += pending_.size();
    pending_.clear();
    return true;
  }

  zip_int64_t WriteFault(const Status& s) {
    failure_->Note("", s);
    return Fail(&error_, ZIP_ER_WRITE, EIO);
  }

  platform::File* file_;
  WriteFailure* failure_;
  zip_error_t error_;
  std::vector<uint8_t> pending_;  // bytes for the file from pending_at_ on
  uint64_t pending_at_ = 0;
  uint64_t end_ = 0;
  bool committed_ = false;
};

// Whether deflating a file pays: deflate at `level` is fast on tables that
// pack well and slow on those that do not (a ledger of nearly all distinct
// values packs to about half at a third of the speed), so a file whose samples
// pack worse than kDeflateAtMost is stored instead. Small files always deflate.
Result<bool> DeflatePays(platform::File& file, uint64_t size, int level) {
  if (size <= kSampleCount * kSampleSize) return true;
  std::vector<uint8_t> in(kSampleSize), out(compressBound(kSampleSize)), quick;
  uint64_t packed = 0;
  for (size_t i = 0; i < kSampleCount; ++i) {
    const uint64_t offset = (size - kSampleSize) / (kSampleCount - 1) * i;
    size_t got = 0;
    Status s = file.ReadAt(offset, in.data(), in.size(), &got);
    if (!s.ok()) return s;
    if (got < in.size())
      return Status::IOError(file.path() + ": changed while it was copied");
    if (level == kQuickDeflateLevel) {
      quick.clear();
      QuickDeflate(in.data(), 0, got, true, &quick);
      packed += quick.size();
      continue;
    }
    uLongf out_len = uLongf(out.size());
    if (compress2(out.data(), &out_len, in.data(), uLong(got), level) != Z_OK)
      return Status::IOError("zlib compress2 failed");
    packed += out_len;
  }
  return double(packed) <= kDeflateAtMost * double(kSampleCount * kSampleSize);
}

// The archive with no entries: its end record alone, with `comment`.
Status WriteEmptyArchive(platform::File& file, const std::string& comment) {
  std::string end = {'P', 'K', 5, 6};
  end.resize(22, '\0');
  end[20] = char(comment.size() & 0xFF);
  end[21] = char(comment.size() >> 8);
  end += comment;
  Status s = file.WriteAt(0, end.data(), end.size());
  if (s.ok()) s = file.Sync();
  return s;
}

std::function<bool(WrittenEntry*)> Completion(InputSource* source) {
  return [source](WrittenEntry* file) {
    const std::optional<uint32_t> crc = source->crc();
    if (crc) file->crc = *crc;
    return crc.has_value();
  };
}

std::function<bool(WrittenEntry*)> Completion(DeflatedInputSource* source) {
  return [source](WrittenEntry* file) {
    const std::optional<uint32_t> crc = source->crc();
    if (!crc) return false;
    file->crc = *crc;
    file->blocks = source->blocks();
    file->read_source = [source](uint64_t offset, uint8_t* out, size_t n) {
      return source->ReadSource(offset, out, n);
    };
    return true;
  };
}

// Whether `in` is stored at `level` (see DeflatePays).
Result<bool> Stored(ZipInput& in, int level) {
  if (level <= 0) return true;
  Result<bool> pays = DeflatePays(*in.file, in.size, level);
  if (!pays.ok()) return pays.status();
  return !*pays;
}

}  // namespace

// The sources of one archive's entries, kept until the archive is closed, and
// what each read from its file.
struct ZipWriter::Sources {
  std::vector<std::unique_ptr<InputSource>> stored;
  std::vector<std::unique_ptr<DeflatedInputSource>> deflated;
  // Per entry, in order: its file, and what its source kept of it (false
  // when the source did not see the whole file, so no CRC of it is known).
  std::vector<std::pair<WrittenEntry, std::function<bool(WrittenEntry*)>>>
      entries;
  WriteFailure failure;

  // The files as read, in entry order; false when one's CRC is not known.
  // The readers in them serve while these sources live.
  bool Copied(std::vector<WrittenEntry>* out) const {
    for (const auto& [file, complete] : entries) {
      out->push_back(file);
      if (!complete(&out->back())) return false;
    }
    return true;
  }

  // Adds `in` to `za`, stored or deflated at `level`, with its source kept
  // here. A failure of libzip is left in `za`; false then, or with
  // `*read_failure` set when the sampling could not read the file.
  bool Add(zip_t* za, ZipInput& in, int level, const ZipWriteOptions& options,
           Status* read_failure) {
    Result<bool> store = Stored(in, level);
    if (!store.ok()) {
      *read_failure = store.status();
      return false;
    }
    zip_source_t* src = nullptr;
    const time_t mtime = options.mtime;
    if (*store) {
      auto source = std::make_unique<InputSource>(in.name, std::move(in.file),
                                                  in.size, mtime, &failure);
      InputSource* raw = source.get();
      entries.push_back({{in.name, in.size}, Completion(raw)});
      stored.push_back(std::move(source));
      src = zip_source_function(za, &FileReadSource::Callback,
                                static_cast<FileReadSource*>(raw));
    } else {
      auto source = std::make_unique<DeflatedInputSource>(
          in.name, std::move(in.file), in.size, mtime, level, &failure,
          options.deflate_fault_for_test);
      DeflatedInputSource* raw = source.get();
      entries.push_back({{in.name, in.size}, Completion(raw)});
      deflated.push_back(std::move(source));
      src = zip_source_function(za, &DeflatedInputSource::Callback, raw);
    }
    if (src == nullptr) return false;
    zip_int64_t index =
        zip_file_add(za, in.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      return false;
    }
    return zip_set_file_compression(za, zip_uint64_t(index),
                                    *store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                    *store ? 0 : zip_uint32_t(level)) == 0;
  }
};

ZipWriter::ZipWriter(ZipWriteOptions options)
    : options_(std::move(options)), sources_(std::make_unique<Sources>()) {}

ZipWriter::~ZipWriter() = default;

Status ZipWriter::Write(platform::File& archive, std::vector<ZipInput> inputs) {
  if (options_.comment.size() > kMaxArchiveComment)
    return Status::InvalidArgument("archive comment too long");
  if (inputs.empty()) return WriteEmptyArchive(archive, options_.comment);
  Status s = WriteEntries(archive, inputs);
  if (s.ok() && !sources_->Copied(&entries_)) {
    entries_.clear();
    return Status::IOError("a file was not read whole");
  }
  return s;
}

// Writes the entries into `archive` with libzip; the sink's commit flushes it.
Status ZipWriter::WriteEntries(platform::File& archive,
                               std::vector<ZipInput>& inputs) {
  WriteFailure& failure = sources_->failure;
  ArchiveSink sink(&archive, &failure);
  zip_error_t error;
  zip_error_init(&error);
  auto technical = [&error](const char* what) {
    std::string text = std::string(what) + ": " + zip_error_strerror(&error);
    zip_error_fini(&error);
    return Status::IOError(text);
  };
  zip_source_t* sink_source =
      zip_source_function_create(&ArchiveSink::Callback, &sink, &error);
  if (sink_source == nullptr) return technical("zip_source_function_create");
  zip_t* za =
      zip_open_from_source(sink_source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (za == nullptr) {
    zip_source_free(sink_source);
    return technical("zip_open_from_source");
  }
  zip_error_fini(&error);

  auto archive_error = [&](const char* what) {
    std::string text = std::string(what) + ": " + zip_strerror(za);
    zip_discard(za);
    if (failure.status.ok()) return Status::IOError(text);
    failed_input_ = failure.input;
    return failure.status;
  };
  const int level = std::min(options_.deflate_level, 9);
  for (ZipInput& in : inputs) {
    Status read_failure;
    if (sources_->Add(za, in, level, options_, &read_failure)) continue;
    if (read_failure.ok()) return archive_error("zip_file_add");
    zip_discard(za);
    failed_input_ = in.name;
    return read_failure;
  }
  if (!options_.comment.empty() &&
      zip_set_archive_comment(za, options_.comment.data(),
                              zip_uint16_t(options_.comment.size())) != 0)
    return archive_error("zip_set_archive_comment");
  if (zip_close(za) != 0) return archive_error("zip_close");
  if (!sink.committed()) return Status::IOError("archive not committed");
  return Status::OK();
}

}  // namespace pamiro::zip
