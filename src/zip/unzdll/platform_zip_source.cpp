#include "zip/unzdll/platform_zip_source.h"

#include <zip.h>

#include <algorithm>

namespace pamiro::zip {
namespace {

class PlatformSource {
 public:
  PlatformSource(std::unique_ptr<platform::File> file, uint64_t start,
                 uint64_t size)
      : file_(std::move(file)), start_(start), size_(size) {
    zip_error_init(&error_);
  }
  ~PlatformSource() { zip_error_fini(&error_); }

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len,
                              zip_source_cmd_t cmd) {
    auto* source = static_cast<PlatformSource*>(self);
    const zip_int64_t r = source->Handle(data, len, cmd);
    if (cmd == ZIP_SOURCE_FREE) delete source;
    return r;
  }

 private:
  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        pos_ = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        const uint64_t n = std::min<uint64_t>(len, size_ - pos_);
        size_t got = 0;
        Status s = file_->ReadAt(start_ + pos_, data, size_t(n), &got);
        if (!s.ok()) {
          zip_error_set(&error_, ZIP_ER_READ, 0);
          return -1;
        }
        pos_ += got;
        return zip_int64_t(got);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE;
        st->size = size_;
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
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  std::unique_ptr<platform::File> file_;
  const uint64_t start_;
  const uint64_t size_;
  uint64_t pos_ = 0;
  zip_error_t error_;
};

}  // namespace

Result<zip_source_t*> CreatePlatformZipSource(
    std::unique_ptr<platform::File> file, uint64_t start) {
  Result<uint64_t> size = file->Size();
  if (!size.ok()) return size.status();
  if (start > *size)
    return Status::Corruption(file->path() + ": archive starts past the end");
  auto* source = new PlatformSource(std::move(file), start, *size - start);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* zs =
      zip_source_function_create(&PlatformSource::Callback, source, &error);
  if (zs == nullptr) {
    delete source;
    Status s = Status::IOError(zip_error_strerror(&error));
    zip_error_fini(&error);
    return s;
  }
  zip_error_fini(&error);
  return zs;
}

}  // namespace pamiro::zip
