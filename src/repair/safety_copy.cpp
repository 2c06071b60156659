// The safety copy: which files, under which name, and when. The archive is
// written by the ZIP writer (zip/zip_writer.h) into a temporary file that was
// created under a name nobody had. Once it is flushed and closed it is read
// back and checked against what the writer read of each file
// (safety_copy_check.h); only then is it renamed to the first free archive
// name, and the folder flushed. Every failure after the temporary file exists
// removes it.
#include "repair/safety_copy.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "data/absent_note.h"
#include "platform/monotonic_clock.h"
#include "platform/path.h"
#include "platform/process.h"
#include "repair/safety_copy_check.h"
#include "zip/zip_writer.h"

namespace pamiro::repair {
namespace {

constexpr int kTempAttempts = 16;
constexpr int kNameAttempts = 1000;

// The user's sentences, with the copy as CopyNoun calls it.
std::string FolderFailed(CopyPurpose purpose) {
  return std::string("backup 폴더를 만들 수 없어 ") + CopyNoun(purpose) +
         "을 만들지 못하였습니다.";
}

std::string WriteFailed(CopyPurpose purpose) {
  return std::string(CopyNoun(purpose)) +
         " 파일을 쓰지 못하였습니다. 디스크의 빈 공간과 backup 폴더의 쓰기 "
         "권한을 확인하십시오.";
}

std::string ReadFailed(CopyPurpose purpose, const std::string& name) {
  return name + " 파일을 읽을 수 없어 " + CopyNoun(purpose) +
         "을 만들지 못하였습니다.";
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

// Opens every listed file that exists, for shared reading; the names of
// those that do not go to `absent`.
Status OpenInputs(platform::FileSystem& fs, const SafetyCopyRequest& request,
                  std::vector<zip::ZipInput>* inputs,
                  std::vector<std::string>* absent) {
  for (const std::string& name : request.files) {
    const std::string path = platform::JoinPath(request.data_dir, name);
    if (!fs.FileExists(path)) {
      absent->push_back(name);
      continue;
    }
    auto file =
        fs.Open(path, platform::Access::kRead, platform::Share::kDenyNone);
    const std::string failed = ReadFailed(request.purpose, name);
    if (!file.ok()) return Failure(failed, file.status());
    Result<uint64_t> size = (*file)->Size();
    if (!size.ok()) return Failure(failed, size.status());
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
                                                   const std::string& folder,
                                                   CopyPurpose purpose) {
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
  return Failure(WriteFailed(purpose), last);
}

// The writer's options for `request`: its level, its time, its comment, its
// fault.
zip::ZipWriteOptions WriterOptions(const SafetyCopyRequest& request,
                                   std::string comment) {
  std::tm when = request.when;
  zip::ZipWriteOptions options;
  options.deflate_level = request.deflate_level;
  options.comment = std::move(comment);
  options.mtime = std::mktime(&when);
  options.deflate_fault_for_test = request.deflate_fault_for_test;
  return options;
}

// Writes the archive into `file`; a failure in the user's words.
Status WriteArchive(zip::ZipWriter& writer, platform::File& file,
                    std::vector<zip::ZipInput> inputs, CopyPurpose purpose) {
  Status s = writer.Write(file, std::move(inputs));
  if (s.ok()) return s;
  if (writer.failed_input().empty()) return Failure(WriteFailed(purpose), s);
  return Failure(ReadFailed(purpose, writer.failed_input()), s);
}

// Reads the closed temporary archive back (CheckSafetyCopy), timing it.
Status CheckWritten(platform::FileSystem& fs, const std::string& temp_path,
                    const zip::ZipWriter& writer,
                    const zip::ZipWriteOptions& options,
                    const SafetyCopyRequest& request) {
  const double start = platform::MonotonicSeconds();
  Status s = CheckSafetyCopy(fs, temp_path, writer.entries(), options.comment,
                             request.purpose);
  if (request.times)
    request.times->check_s = platform::MonotonicSeconds() - start;
  return s;
}

}  // namespace

std::string SafetyCopyName(const std::tm& when, int attempt,
                           CopyPurpose purpose) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d",
                when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
                when.tm_hour, when.tm_min, when.tm_sec);
  std::string name =
      (purpose == CopyPurpose::kRestore ? "before-restore-" : "repair-") +
      std::string(stamp);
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
    const std::string candidate = platform::JoinPath(
        folder, SafetyCopyName(request.when, attempt, request.purpose));
    s = fs.RenameNoReplace(temp_path, candidate);
    if (s.ok())
      final_path = candidate;
    else if (s.code() != Status::Code::kInvalidArgument)
      break;
  }
  if (final_path.empty()) {
    (void)fs.RemoveFile(temp_path);  // else the next copy removes it
    return Failure(WriteFailed(request.purpose), s);
  }
  // The archive's new name, and the backup folder's own name in case the
  // folder was only just made.
  s = fs.SyncDirectory(folder);
  if (s.ok()) s = fs.SyncDirectory(request.data_dir);
  if (!s.ok()) {
    (void)fs.RemoveFile(final_path);  // the failure is what is reported
    return Failure(WriteFailed(request.purpose), s);
  }
  return final_path;
}

Result<std::string> WriteCheckedCopy(platform::FileSystem& fs,
                                     const SafetyCopyRequest& request) {
  if (!ValidNames(request.files))
    return Status::InvalidArgument(
        std::string(CopyNoun(request.purpose)) +
        "에 넣을 파일 이름이 잘못되었습니다.\r(bad file list)");

  const std::string folder =
      fs.Resolve(platform::JoinPath(request.data_dir, "backup"));
  Status s = fs.CreateDirectory(folder);
  if (!s.ok()) return Failure(FolderFailed(request.purpose), s);

  std::vector<zip::ZipInput> inputs;
  std::vector<std::string> absent;
  s = OpenInputs(fs, request, &inputs, &absent);
  if (!s.ok()) return s;

  RemoveStaleTemps(fs, folder);
  auto temp = CreateTemp(fs, folder, request.purpose);
  if (!temp.ok()) return temp.status();
  const std::string temp_path = (*temp)->path();
  const zip::ZipWriteOptions options =
      WriterOptions(request, AbsentNote(absent));
  zip::ZipWriter writer(options);  // keeps the files open
  s = WriteArchive(writer, **temp, std::move(inputs), request.purpose);
  temp->reset();  // closed: a file held open cannot be deleted
  // A copy that does not read back as its files is no undo: it goes, and
  // never under a name the restore would offer.
  if (s.ok()) s = CheckWritten(fs, temp_path, writer, options, request);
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
