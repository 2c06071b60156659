// The safety copy, written with libzip. Both ends of libzip go through the
// platform's file layer by source callbacks:
//  - an input file that is stored is an InputSource (a zip::FileReadSource)
//    that reads it in 1 MiB chunks; one that is deflated is a
//    DeflatedInputSource, which deflates it in 1 MiB blocks on all the
//    machine's cores (ParallelDeflate) and gives libzip the deflated stream.
//    Either way the copy holds no more than a few chunks of any file at a
//    time;
//  - the archive is an ArchiveSink over a temporary file that was created under
//    a name nobody had; libzip writes it front to back, seeks back to complete
//    each entry's local header, and asks for a commit, which flushes the file.
// Each source keeps the CRC-32 of the bytes it read from its file. Once the
// temporary file is flushed and closed it is read back and checked against
// those (safety_copy_check.h); only then is it renamed to the first free
// archive name, and the folder flushed. Every failure after the temporary file
// exists removes it.
#include "repair/safety_copy.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/monotonic_clock.h"
#include "platform/path.h"
#include "platform/process.h"
#include "repair/parallel_deflate.h"
#include "repair/quick_deflate.h"
#include "repair/safety_copy_check.h"
#include "zip/file_read_source.h"

namespace pamiro::repair {
namespace {

constexpr size_t kChunk = size_t(1) << 20;
constexpr int kTempAttempts = 16;
constexpr int kNameAttempts = 1000;
constexpr size_t kSampleCount = 8;
constexpr size_t kSampleSize = 128 << 10;
constexpr double kDeflateAtMost = 0.25;

const char kFolderFailed[] =
    "백업 폴더를 만들 수 없어 치료 전 백업을 하지 못했습니다.";
const char kWriteFailed[] =
    "치료 전 백업 파일을 쓰지 못했습니다. 디스크의 빈 공간과 백업 폴더의 쓰기 "
    "권한을 확인해 "
    "주십시오.";

std::string ReadFailed(const std::string& name) {
  return name + " 파일을 읽을 수 없어 치료 전 백업을 하지 못했습니다.";
}

// The user's sentence and the technical detail, with the kind of the cause.
Status Failure(const std::string& sentence, const Status& cause) {
  std::string text = sentence + "\r(" + cause.message() + ")";
  switch (cause.code()) {
    case Status::Code::kNotFound:
      return Status::NotFound(text);
    case Status::Code::kInUse:
      return Status::InUse(text);
    case Status::Code::kInvalidArgument:
      return Status::InvalidArgument(text);
    case Status::Code::kNotSupported:
      return Status::NotSupported(text);
    default:
      return Status::IOError(text);
  }
}

// The first failure seen by any source callback, kept in our own terms: libzip
// only passes its error numbers on.
struct CopyFailure {
  Status status;
  std::string sentence;
  void Note(const std::string& s, const Status& cause) {
    if (status.ok()) {
      status = cause;
      sentence = s;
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
// when its entry was made, fails the copy with its name. The CRC-32 of the
// bytes handed out is kept while they come in order from the start.
class InputSource final : public zip::FileReadSource {
 public:
  InputSource(std::string name, std::unique_ptr<platform::File> file,
              uint64_t size, time_t mtime, CopyFailure* failure)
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
    failure_->Note(ReadFailed(name_), s);
    return Fail(ZIP_ER_READ, EIO);
  }

  std::string name_;
  CopyFailure* failure_;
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
                      CopyFailure* failure, Fault fault)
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
          if (!s.ok()) failure_->Note(ReadFailed(name_), s);
          return s;
        },
        options);
  }

  zip_int64_t Read(uint8_t* out, zip_uint64_t len) {
    if (!deflate_) return Fail(&error_, ZIP_ER_INTERNAL);
    Result<size_t> n = deflate_->Read(out, size_t(len));
    if (!n.ok()) {
      failure_->Note(kWriteFailed, n.status());  // a read failure came first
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
        failure_->Note(ReadFailed(name_), s);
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
  CopyFailure* failure_;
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
  ArchiveSink(platform::File* file, CopyFailure* failure)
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
        if (!committed_) return Fail(&error_, ZIP_ER_READ, ENOENT);
        {
          zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
          if (st == nullptr) return -1;
          zip_stat_init(st);
          st->valid = ZIP_STAT_SIZE;
          st->size = end_;
          return sizeof(*st);
        }
      case ZIP_SOURCE_BEGIN_WRITE:
        pending_.clear();
        pending_.reserve(kChunk);
        pending_at_ = end_ = 0;
        return 0;
      case ZIP_SOURCE_WRITE:
        return Write(static_cast<const uint8_t*>(data), len);
      case ZIP_SOURCE_SEEK_WRITE: {
        if (!Flush()) return -1;
        zip_int64_t to = zip_source_seek_compute_offset(pending_at_, end_, data,
                                                        len, &error_);
        if (to < 0) return -1;
        pending_at_ = uint64_t(to);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(pending_at_ + pending_.size());
      case ZIP_SOURCE_COMMIT_WRITE: {
        if (!Flush()) return -1;
        Status s = file_->Sync();
        if (!s.ok()) return WriteFault(s);
        committed_ = true;
        return 0;
      }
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
    failure_->Note(kWriteFailed, s);
    return Fail(&error_, ZIP_ER_WRITE, EIO);
  }

  platform::File* file_;
  CopyFailure* failure_;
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

bool ValidNames(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    if (n.empty() || n.find_first_of("/\\") != std::string::npos) return false;
    for (size_t j = 0; j < i; ++j) {
      if (platform::SameNameIgnoringCase(n, names[j])) return false;
    }
  }
  return true;
}

struct OpenInput {
  std::string name;
  std::unique_ptr<platform::File> file;
  uint64_t size = 0;
};

// Opens every listed file that exists, for shared reading.
Status OpenInputs(platform::FileSystem& fs, const SafetyCopyRequest& request,
                  std::vector<OpenInput>* inputs) {
  for (const std::string& name : request.files) {
    const std::string path = platform::JoinPath(request.data_dir, name);
    if (!fs.FileExists(path)) continue;
    auto file =
        fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
    if (!file.ok()) return Failure(ReadFailed(name), file.status());
    Result<uint64_t> size = (*file)->Size();
    if (!size.ok()) return Failure(ReadFailed(name), size.status());
    inputs->push_back({name, std::move(*file), *size});
  }
  return Status::OK();
}

// Removes the temporary files an interrupted copy left behind; one that some
// process still holds (a copy running right now) stays.
void RemoveStaleTemps(platform::FileSystem& fs, const std::string& folder) {
  auto stale = fs.List(folder, "~repair-*.tmp", 0);
  if (!stale.ok()) return;
  for (const platform::DirEntry& e : *stale) {
    if (e.attr & platform::kAttrDirectory) continue;
    const std::string path = platform::JoinPath(folder, e.name);
    if (!fs.IsHeld(path)) (void)fs.RemoveFile(path);
  }
}

// Creates the temporary file under the first of a few names that is free.
Result<std::unique_ptr<platform::File>> CreateTemp(platform::FileSystem& fs,
                                                   const std::string& folder) {
  static std::atomic<int> counter = 0;
  Status last;
  for (int i = 0; i < kTempAttempts; ++i) {
    const std::string path = platform::JoinPath(folder, "~repair-") +
                             std::to_string(platform::CurrentProcessId()) +
                             "-" + std::to_string(++counter) + ".tmp";
    auto file = fs.CreateNew(path);
    if (file.ok()) return file;
    last = file.status();
    if (last.code() != Status::Code::kInvalidArgument)
      break;  // not merely a taken name
  }
  return Failure(kWriteFailed, last);
}

// The archive with no entries: its end record alone.
Status WriteEmptyArchive(platform::File& file) {
  static const uint8_t kEndRecord[22] = {'P', 'K', 5, 6};
  Status s = file.WriteAt(0, kEndRecord, sizeof kEndRecord);
  if (s.ok()) s = file.Sync();
  return s.ok() ? s : Failure(kWriteFailed, s);
}

// The sources of one archive's entries, kept until the archive is closed, and
// what each read from its file.
struct EntrySources {
  std::vector<std::unique_ptr<InputSource>> stored;
  std::vector<std::unique_ptr<DeflatedInputSource>> deflated;
  // Per entry, in order: its file, and what its source kept of it (false
  // when the source did not see the whole file, so no CRC of it is known).
  std::vector<std::pair<CopiedFile, std::function<bool(CopiedFile*)>>> entries;

  // The files as read, in entry order; false when one's CRC is not known.
  // The readers in them serve while these sources live.
  bool Copied(std::vector<CopiedFile>* out) const {
    for (const auto& [file, complete] : entries) {
      out->push_back(file);
      if (!complete(&out->back())) return false;
    }
    return true;
  }
};

std::function<bool(CopiedFile*)> Completion(InputSource* source) {
  return [source](CopiedFile* file) {
    const std::optional<uint32_t> crc = source->crc();
    if (crc) file->crc = *crc;
    return crc.has_value();
  };
}

std::function<bool(CopiedFile*)> Completion(DeflatedInputSource* source) {
  return [source](CopiedFile* file) {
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

// Adds `in` to `za`, stored or deflated at `level` (see DeflatePays), with
// its source kept in `sources`. A failure of libzip is left in `za`; false
// then, or with `*read_failure` set when the sampling could not read the file.
bool AddEntry(zip_t* za, OpenInput& in, int level, time_t mtime,
              const SafetyCopyRequest& request, CopyFailure* failure,
              EntrySources* sources, Status* read_failure) {
  bool store = level <= 0;
  if (!store) {
    Result<bool> pays = DeflatePays(*in.file, in.size, level);
    if (!pays.ok()) {
      *read_failure = Failure(ReadFailed(in.name), pays.status());
      return false;
    }
    store = !*pays;
  }
  zip_source_t* src = nullptr;
  if (store) {
    auto source = std::make_unique<InputSource>(in.name, std::move(in.file),
                                                in.size, mtime, failure);
    InputSource* raw = source.get();
    sources->entries.push_back({{in.name, in.size}, Completion(raw)});
    sources->stored.push_back(std::move(source));
    src = zip_source_function(za, &zip::FileReadSource::Callback,
                              static_cast<zip::FileReadSource*>(raw));
  } else {
    auto source = std::make_unique<DeflatedInputSource>(
        in.name, std::move(in.file), in.size, mtime, level, failure,
        request.deflate_fault_for_test);
    DeflatedInputSource* raw = source.get();
    sources->entries.push_back({{in.name, in.size}, Completion(raw)});
    sources->deflated.push_back(std::move(source));
    src = zip_source_function(za, &DeflatedInputSource::Callback, raw);
  }
  if (src == nullptr) return false;
  zip_int64_t index = zip_file_add(za, in.name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return false;
  }
  return zip_set_file_compression(za, zip_uint64_t(index),
                                  store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                  store ? 0 : zip_uint32_t(level)) == 0;
}

// Writes the entries into `file` with libzip; the sink's commit flushes it.
// The entries' sources go into `sources`, which the caller keeps for the
// check, and `copied` receives the files as they read them.
Status WriteArchive(platform::File& file, std::vector<OpenInput>& inputs,
                    const SafetyCopyRequest& request, EntrySources& sources,
                    std::vector<CopiedFile>* copied) {
  if (inputs.empty()) return WriteEmptyArchive(file);
  CopyFailure failure;
  std::tm when = request.when;
  const time_t mtime = std::mktime(&when);
  ArchiveSink sink(&file, &failure);

  zip_error_t error;
  zip_error_init(&error);
  auto technical = [&error](const char* what) {
    std::string text = std::string(what) + ": " + zip_error_strerror(&error);
    zip_error_fini(&error);
    return Failure(kWriteFailed, Status::IOError(text));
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
    if (!failure.status.ok()) return Failure(failure.sentence, failure.status);
    return Failure(kWriteFailed, Status::IOError(text));
  };
  const int level = std::min(request.deflate_level, 9);
  for (OpenInput& in : inputs) {
    Status read_failure;
    if (AddEntry(za, in, level, mtime, request, &failure, &sources,
                 &read_failure))
      continue;
    if (read_failure.ok()) return archive_error("zip_file_add");
    zip_discard(za);
    return read_failure;
  }
  if (zip_close(za) != 0) return archive_error("zip_close");
  if (!sink.committed())
    return Failure(kWriteFailed, Status::IOError("archive not committed"));
  if (!sources.Copied(copied))
    return Failure(kWriteFailed, Status::IOError("a file was not read whole"));
  return Status::OK();
}

// Reads the closed temporary archive back (CheckSafetyCopy), timing it.
Status CheckWritten(platform::FileSystem& fs, const std::string& temp_path,
                    const std::vector<CopiedFile>& copied,
                    SafetyCopyTimes* times) {
  const double start = platform::MonotonicSeconds();
  Status s = CheckSafetyCopy(fs, temp_path, copied);
  if (times) times->check_s = platform::MonotonicSeconds() - start;
  return s;
}

}  // namespace

std::string SafetyCopyName(const std::tm& when, int attempt) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d",
                when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
                when.tm_hour, when.tm_min, when.tm_sec);
  std::string name = std::string("repair-") + stamp;
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + ".zip";
}

namespace {

// Renames the checked temporary archive to the first free name for `when` and
// flushes the folders; removes it on failure.
Result<std::string> PutInPlace(platform::FileSystem& fs,
                               const std::string& temp_path,
                               const std::string& folder,
                               const SafetyCopyRequest& request) {
  std::string final_path;
  Status s;
  for (int attempt = 1; attempt <= kNameAttempts && final_path.empty();
       ++attempt) {
    const std::string candidate =
        platform::JoinPath(folder, SafetyCopyName(request.when, attempt));
    s = fs.RenameNoReplace(temp_path, candidate);
    if (s.ok())
      final_path = candidate;
    else if (s.code() != Status::Code::kInvalidArgument)
      break;
  }
  if (final_path.empty()) {
    (void)fs.RemoveFile(temp_path);  // else the next copy removes it
    return Failure(kWriteFailed, s);
  }
  // The archive's new name, and the backup folder's own name in case the
  // folder was only just made.
  s = fs.SyncDirectory(folder);
  if (s.ok()) s = fs.SyncDirectory(request.data_dir);
  if (!s.ok()) {
    (void)fs.RemoveFile(final_path);  // the failure is what is reported
    return Failure(kWriteFailed, s);
  }
  return final_path;
}

Result<std::string> WriteCheckedCopy(platform::FileSystem& fs,
                                     const SafetyCopyRequest& request) {
  if (!ValidNames(request.files))
    return Status::InvalidArgument(
        "치료 전 백업할 파일 이름이 잘못되었습니다.\r(bad file list)");

  const std::string folder =
      fs.Resolve(platform::JoinPath(request.data_dir, "backup"));
  Status s = fs.CreateDirectory(folder);
  if (!s.ok()) return Failure(kFolderFailed, s);

  std::vector<OpenInput> inputs;
  s = OpenInputs(fs, request, &inputs);
  if (!s.ok()) return s;

  RemoveStaleTemps(fs, folder);
  auto temp = CreateTemp(fs, folder);
  if (!temp.ok()) return temp.status();
  const std::string temp_path = (*temp)->path();
  EntrySources sources;  // their files stay open for the check
  std::vector<CopiedFile> copied;
  s = WriteArchive(**temp, inputs, request, sources, &copied);
  temp->reset();  // closed: a file held open cannot be deleted
  // A copy that does not read back as its files is no undo: it goes, and
  // never under a name the restore would offer.
  if (s.ok()) s = CheckWritten(fs, temp_path, copied, request.times);
  if (!s.ok()) {
    (void)fs.RemoveFile(temp_path);  // else the next copy removes it
    return s;
  }
  return PutInPlace(fs, temp_path, folder, request);
}

}  // namespace

Result<std::string> WriteSafetyCopy(platform::FileSystem& fs,
                                    const SafetyCopyRequest& request) {
  const double start = platform::MonotonicSeconds();
  Result<std::string> copy = WriteCheckedCopy(fs, request);
  if (request.times)
    request.times->total_s = platform::MonotonicSeconds() - start;
  return copy;
}

}  // namespace pamiro::repair
