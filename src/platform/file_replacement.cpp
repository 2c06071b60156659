#include "platform/file_replacement.h"

#include "platform/path.h"

namespace pamiro::platform {

std::string DirectoryOf(const std::string& path) {
  const size_t sep = LastSeparator(path);
  if (sep == std::string::npos) return ".";
  // "/x" and "C:\x" live in a root, whose text keeps its separator.
  if (sep == 0 || (sep > 0 && path[sep - 1] == ':') || path[sep] == ':')
    return path.substr(0, sep + 1);
  return path.substr(0, sep);
}

FileReplacement::FileReplacement(FileSystem& fs, std::string dest,
                                 std::string temp_path,
                                 std::unique_ptr<File> file, bool named)
    : fs_(fs),
      dest_(std::move(dest)),
      temp_path_(std::move(temp_path)),
      file_(std::move(file)),
      named_(named) {}

FileReplacement::~FileReplacement() {
  if (!committed_) Discard();
}

void FileReplacement::Discard() {
  file_.reset();
  // Best effort: a temporary file that stays is removed by the next attempt.
  if (named_) (void)fs_.RemoveFile(temp_path_);
  named_ = false;
}

Result<std::unique_ptr<FileReplacement>> FileReplacement::Begin(
    FileSystem& fs, const std::string& dest, const Options& options) {
  if (options.unnamed_while_writing) {
    Result<std::unique_ptr<File>> unnamed = fs.CreateUnnamed(DirectoryOf(dest));
    if (unnamed.ok()) {
      return std::unique_ptr<FileReplacement>(new FileReplacement(
          fs, dest, options.temp_path, std::move(*unnamed), false));
    }
    if (unnamed.status().code() != Status::Code::kNotSupported)
      return unnamed.status();
  }
  Result<std::unique_ptr<File>> file = fs.CreateNew(options.temp_path);
  if (!file.ok()) return file.status();
  std::string real_temp = (*file)->path();
  return std::unique_ptr<FileReplacement>(new FileReplacement(
      fs, dest, std::move(real_temp), std::move(*file), true));
}

Status FileReplacement::Append(const void* data, size_t n) {
  Status s = file_->WriteAt(appended_, data, n);
  if (s.ok()) appended_ += n;
  return s;
}

Status FileReplacement::Commit(const std::function<bool()>& dest_held) {
  if (committed_ || !file_)
    return Status::InvalidArgument(dest_ + ": replacement already ended");
  Status s = file_->Sync();
  if (s.ok() && !named_) {
    s = file_->GiveName(temp_path_);
    if (s.ok()) named_ = true;
  }
  if (s.ok()) s = CopyAccessRules(dest_, temp_path_);
  file_.reset();
  // A file another program holds is not replaced: that program would go on
  // with the old version, or its changes would go into a file no name leads to.
  if (s.ok() && dest_held && dest_held())
    s = Status::InUse(dest_ + ": held by another program");
  if (s.ok()) s = fs_.Rename(temp_path_, dest_);
  if (!s.ok()) {
    Discard();
    return s;
  }
  named_ = false;
  committed_ = true;
  s = fs_.SyncDirectory(DirectoryOf(dest_));
  if (!s.ok()) {
    return Status::IOError(
        dest_ +
        ": replaced, but the directory could not be flushed: " + s.message());
  }
  return Status::OK();
}

}  // namespace pamiro::platform
