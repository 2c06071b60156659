// The read side of a libzip source over a file opened through the platform
// layer: libzip's commands for a seekable source that shows the bytes of a
// platform::File from `start` on. Both the unzip library (reading an archive)
// and the repair's safety copy (reading the files it packs) give libzip their
// files this way.
//
// The plain source reads straight into libzip's buffer; a user with its own
// reading rule (buffering, checks, its own failure records) derives and
// overrides Read, and Opened when it keeps state between reads.
#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include "common/status.h"
#include "platform/file_system.h"

namespace pamiro::zip {

class FileReadSource {
 public:
  // Shows `size` bytes of `file` from `start` on. With `mtime`, the source's
  // stat gives it as the modification time; otherwise the stat has none.
  FileReadSource(std::unique_ptr<platform::File> file, uint64_t start,
                 uint64_t size, std::optional<time_t> mtime = std::nullopt);
  virtual ~FileReadSource();
  FileReadSource(const FileReadSource&) = delete;
  FileReadSource& operator=(const FileReadSource&) = delete;

  // The source callback for a source the caller keeps: pass the object as
  // userdata; it must outlive the libzip source.
  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len,
                              zip_source_cmd_t cmd);
  // The source callback for a source libzip owns: the object is deleted when
  // libzip frees the source.
  static zip_int64_t OwnedCallback(void* self, void* data, zip_uint64_t len,
                                   zip_source_cmd_t cmd);

 protected:
  // Called when libzip opens the source; the position is 0 again.
  virtual void Opened() {}
  // Copies up to `len` bytes at position pos() into `out` and moves the
  // position on by as many. Returns their count, 0 at the end, or -1 after
  // setting the source's error (Fail). The plain read returns what the file
  // gives, fewer bytes than asked included; a failed read is ZIP_ER_READ.
  virtual zip_int64_t Read(uint8_t* out, zip_uint64_t len);

  // Sets the error libzip asks for after a -1, and returns -1.
  zip_int64_t Fail(int zip_code, int system_code = 0);

  platform::File& file() { return *file_; }
  uint64_t start() const { return start_; }
  uint64_t size() const { return size_; }
  uint64_t pos() const { return pos_; }
  void Advance(uint64_t n) { pos_ += n; }

 private:
  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd);

  std::unique_ptr<platform::File> file_;
  const uint64_t start_;
  const uint64_t size_;
  const std::optional<time_t> mtime_;
  uint64_t pos_ = 0;
  zip_error_t error_;
};

}  // namespace pamiro::zip
