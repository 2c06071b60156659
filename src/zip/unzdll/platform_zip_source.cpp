/*
 * Wraps an opened platform file in a FileReadSource that covers the bytes from the archive's start
 * to the file's end, and hands it to libzip as a callback source.
 */
#include "zip/unzdll/platform_zip_source.h"

#include <zip.h>

#include "zip/file_read_source.h"

namespace pamiro::zip {

Result<zip_source_t*> CreatePlatformZipSource(
    std::unique_ptr<platform::File> file, uint64_t start) {
  Result<uint64_t> size = file->Size();
  if (!size.ok()) return size.status();
  // Without this test the unsigned subtraction below would wrap to a huge length. A start equal to
  // the size passes and gives an empty window.
  if (start > *size)
    return Status::Corruption(file->path() + ": archive starts past the end");
  auto* source = new FileReadSource(std::move(file), start, *size - start);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* zs = zip_source_function_create(&FileReadSource::OwnedCallback,
                                                source, &error);
  // libzip has not taken the object over when creation fails, so it is deleted here. The error
  // text is copied into the status before zip_error_fini releases it.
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
