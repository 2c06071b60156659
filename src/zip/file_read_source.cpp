#include "zip/file_read_source.h"

#include <algorithm>

namespace pamiro::zip {

FileReadSource::FileReadSource(std::unique_ptr<platform::File> file,
                               uint64_t start, uint64_t size,
                               std::optional<time_t> mtime)
    : file_(std::move(file)), start_(start), size_(size), mtime_(mtime) {
  zip_error_init(&error_);
}

FileReadSource::~FileReadSource() { zip_error_fini(&error_); }

zip_int64_t FileReadSource::Callback(void* self, void* data, zip_uint64_t len,
                                     zip_source_cmd_t cmd) {
  return static_cast<FileReadSource*>(self)->Handle(data, len, cmd);
}

zip_int64_t FileReadSource::OwnedCallback(void* self, void* data,
                                          zip_uint64_t len,
                                          zip_source_cmd_t cmd) {
  auto* source = static_cast<FileReadSource*>(self);
  const zip_int64_t r = source->Handle(data, len, cmd);
  if (cmd == ZIP_SOURCE_FREE) delete source;
  return r;
}

zip_int64_t FileReadSource::Fail(int zip_code, int system_code) {
  zip_error_set(&error_, zip_code, system_code);
  return -1;
}

zip_int64_t FileReadSource::Read(uint8_t* out, zip_uint64_t len) {
  const uint64_t n = std::min<uint64_t>(len, size_ - pos_);
  size_t got = 0;
  Status s = file_->ReadAt(start_ + pos_, out, size_t(n), &got);
  if (!s.ok()) return Fail(ZIP_ER_READ);
  pos_ += got;
  return zip_int64_t(got);
}

zip_int64_t FileReadSource::Handle(void* data, zip_uint64_t len,
                                   zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      pos_ = 0;
      Opened();
      return 0;
    case ZIP_SOURCE_READ:
      return Read(static_cast<uint8_t*>(data), len);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = size_;
      if (mtime_) {
        st->valid |= ZIP_STAT_MTIME;
        st->mtime = *mtime_;
      }
      return sizeof(*st);
    }
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to =
          zip_source_seek_compute_offset(pos_, size_, data, len, &error_);
      if (to < 0) return -1;
      pos_ = uint64_t(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return zip_int64_t(pos_);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, len);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      return Fail(ZIP_ER_OPNOTSUPP);
  }
}

}  // namespace pamiro::zip
