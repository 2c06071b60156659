// ArchiveExtractor over libzip. libzip checks the CRC when an entry has been
// read to its end and reports a mismatch as a read error; we also check that
// the number of bytes equals the size the directory records, so an entry that
// ends early is never taken for a whole one.
#include "zip/unzdll/archive_extractor.h"

#include <zip.h>

#include "platform/file_system.h"
#include "zip/central_directory.h"
#include "zip/unzdll/atomic_file_writer.h"
#include "zip/unzdll/entry_selection.h"
#include "zip/unzdll/platform_zip_source.h"

namespace pamiro::zip {
namespace {

// One block is 1 << 20 = 1,048,576 bytes. It caps how much entry data Extract holds at a time and
// also sets the pace of progress calls, one per block read.
constexpr size_t kBufferSize = 1 << 20;

// The text from zip_error_strerror belongs to the error object, so it is copied into a std::string
// here, before the caller runs zip_error_fini.
std::string LibzipError(zip_error_t* error) {
  return zip_error_strerror(error);
}

}  // namespace

ArchiveExtractor::ArchiveExtractor(platform::FileSystem& fs,
                                   struct zip* archive,
                                   CentralDirectory directory)
    : fs_(fs), archive_(archive), directory_(std::move(directory)) {}

// zip_discard closes the archive without writing anything back and releases the source it was
// opened from.
ArchiveExtractor::~ArchiveExtractor() { zip_discard(archive_); }

Result<std::unique_ptr<ArchiveExtractor>> ArchiveExtractor::Open(
    const std::string& path, platform::FileSystem& fs) {
  // Our own directory reader tells where the archive starts in the file and
  // refuses split archives before libzip sees them.
  Result<CentralDirectory> cd = ReadCentralDirectory(path, fs);
  if (!cd.ok()) return cd.status();

  auto file =
      fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
  if (!file.ok()) return file.status();
  // libzip reads the file from the archive's start, through the platform.
  Result<zip_source_t*> made =
      CreatePlatformZipSource(std::move(*file), cd->archive_start);
  if (!made.ok()) return made.status();
  zip_source_t* source = *made;
  zip_error_t error;
  zip_error_init(&error);
  struct zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    int code = zip_error_code_zip(&error);
    std::string why = LibzipError(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    if (code == ZIP_ER_MULTIDISK) return Status::NotSupported(why);
    return Status::Corruption(why);
  }
  zip_error_fini(&error);

  std::unique_ptr<ArchiveExtractor> x(
      new ArchiveExtractor(fs, archive, std::move(*cd)));
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    x->names_.push_back(name ? name : "");
  }
  return x;
}

// Decides from the directory data alone whether an entry can be extracted, so a refused entry
// costs no temporary file and no decompression. The tests run in a fixed order and the first that
// fails names the reason: an encrypted link is reported as encrypted. *size is set only when the
// entry passes.
EntryOutcome ArchiveExtractor::CheckEntry(size_t index, uint64_t* size) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0) {
    return {EntryFailure::kData, zip_strerror(archive_)};
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
      st.encryption_method != ZIP_EM_NONE) {
    return {EntryFailure::kEncrypted, "encrypted entry"};
  }
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_, index, 0, &system,
                                       &attributes) != 0) {
    return {EntryFailure::kData, zip_strerror(archive_)};
  }
  std::string not_file = NonFileReason(system, attributes);
  if (!not_file.empty()) return {EntryFailure::kNotFile, not_file};
  if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
      !zip_compression_method_supported(st.comp_method, 0)) {
    return {EntryFailure::kMethod, "unsupported compression method"};
  }
  *size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  return {};
}

RawEntry::~RawEntry() { zip_fclose(file_); }

Result<size_t> RawEntry::Read(uint8_t* out, size_t len) {
  zip_int64_t n = zip_fread(file_, out, len);
  if (n < 0) return Status::IOError(zip_file_strerror(file_));
  return size_t(n);
}

Result<std::unique_ptr<RawEntry>> ArchiveExtractor::OpenRaw(size_t index) {
  uint64_t size = 0;
  EntryOutcome check = CheckEntry(index, &size);
  if (check.failure != EntryFailure::kNone)
    return Status::IOError(check.detail);
  zip_file_t* file = zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED);
  if (!file) return Status::IOError(zip_strerror(archive_));
  return std::make_unique<RawEntry>(file);
}

EntryOutcome ArchiveExtractor::Extract(size_t index, const std::string& dir,
                                       const std::string& dest_name,
                                       bool test_only,
                                       const ProgressFn& progress) {
  uint64_t size = 0;
  EntryOutcome check = CheckEntry(index, &size);
  if (check.failure != EntryFailure::kNone) return check;

  std::unique_ptr<AtomicFileWriter> writer;
  if (!test_only) {
    Result<std::unique_ptr<AtomicFileWriter>> w =
        AtomicFileWriter::Create(dir, dest_name, fs_);
    if (!w.ok()) return {EntryFailure::kWrite, w.status().message()};
    writer = std::move(*w);
  }
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) return {EntryFailure::kData, zip_strerror(archive_)};
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  uint64_t done = 0;
  EntryOutcome outcome;
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer.get(), kBufferSize);
    if (n < 0) {
      outcome = {EntryFailure::kData, zip_file_strerror(file)};
      break;
    }
    if (n == 0) break;
    done += uint64_t(n);
    if (done > size) {
      outcome = {EntryFailure::kData, "entry longer than its recorded size"};
      break;
    }
    if (writer) {
      Status s = writer->Write(buffer.get(), size_t(n));
      if (!s.ok()) {
        outcome = {EntryFailure::kWrite, s.message()};
        break;
      }
    }
    if (progress && !progress(done, size)) {
      outcome = {EntryFailure::kCancelled, "cancelled"};
      break;
    }
  }
  zip_fclose(file);
  if (outcome.failure != EntryFailure::kNone) return outcome;
  if (done != size)
    return {EntryFailure::kData, "entry shorter than its recorded size"};
  if (writer) {
    Status s = writer->Commit();
    if (s.IsInUse()) return {EntryFailure::kInUse, s.message()};
    if (!s.ok()) return {EntryFailure::kWrite, s.message()};
  }
  return {};
}

}  // namespace pamiro::zip
