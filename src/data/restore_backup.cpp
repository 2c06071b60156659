// Backup restore. The selection of files to request is a plain substring
// search in the lower-cased entry-name text; which entry answers a requested
// name, and where its file lands, is the zip component's business.
#include "data/restore_backup.h"

#include <optional>

#include "common/ascii.h"
#include "common/detail_log.h"
#include "data/data_set.h"
#include "platform/path.h"
#include "ui/window_texts.h"
#include "zip/unzdll/unz_request.h"
#include "zip/zip_texts.h"

namespace pamiro {
namespace {

const char kRestored[] = "백업 파일을 재생하였습니다.";

bool ReadOnly(platform::FileSystem& fs, const std::string& data_dir,
              const std::string& name) {
  auto listed = fs.List(data_dir, name, platform::kAttrAnyFile);
  if (!listed.ok()) return false;
  for (const platform::DirEntry& e : *listed)
    if (e.attr & platform::kAttrReadOnly) return true;
  return false;
}

// The open-file dialog of the restore button.
OpenFileRequest RestoreDialog(const std::string& data_dir) {
  OpenFileRequest request;
  request.title = kRestoreDialogTitle;
  request.filter = kRestoreDialogFilter;
  request.initial_dir = platform::JoinPath(data_dir, "backup");
  request.file_must_exist = true;
  return request;
}

// The restore's safety copy of `files`, under the hourglass; no copy (an
// empty path) when there is nothing to copy or to record.
Result<std::string> MakeCopy(const RestoreCopyWriter& write_copy,
                             const std::vector<std::string>& files, Ui& ui) {
  if (files.empty()) return std::string();
  WaitCursor wait(ui);
  return write_copy(files);
}

void NoteNotRemoved(const std::vector<NotRemoved>& left,
                    RestoreOutcome* outcome) {
  for (const NotRemoved& f : left)
    outcome->not_restored.push_back(
        {f.name,
         "이 백업을 만들 때는 없던 파일이어서 지우려 하였으나 지우지 "
         "못하였습니다(다른 프로그램을 모두 종료한 후 파일의 읽기 전용 속성을 "
         "확인하고 다시 실행하십시오) (" +
             f.detail + ")"});
}

// The restored files, the removals and the deletions have their names on the
// disk before the closing message says so. The restored files are flushed as
// they are written (platform/file_replacement.h).
void FlushFolder(platform::FileSystem& fs, const std::string& data_dir) {
  Status s = fs.SyncDirectory(data_dir);
  if (!s.ok())
    LogDetail(data_dir, "not flushed after the restore: " + s.message());
}

}  // namespace

std::string NotRestoredReason(const zip::FileFailure& f,
                              const std::string& data_dir,
                              platform::FileSystem& fs) {
  switch (f.code) {
    case UNZ_ERR_IN_USE:
      return "다른 프로그램이 사용 중입니다(그 프로그램을 종료한 후 다시 "
             "실행하십시오)";
    case UNZ_ERR_WRITE:
      if (ReadOnly(fs, data_dir, f.name))
        return "읽기 전용 파일입니다(파일의 속성에서 읽기 전용을 해제한 후 "
               "다시 실행하십시오)";
      return "파일을 쓸 수 없습니다(폴더의 쓰기 권한과 디스크의 빈 공간을 "
             "확인하십시오) (" +
             f.detail + ")";
    default:
      return zip::FailureReason(f.code, f.detail);
  }
}

std::string EntryNameText(const zip::TZipMaster& zip) {
  std::string text;
  for (int i = 0; i < zip.Count(); ++i) text += zip.EntryName(i) + "/";
  return AsciiLower(std::move(text));
}

std::vector<std::string> SelectRestoreSet(const std::string& entry_name_text) {
  std::vector<std::string> names;
  for (const char* name : kRestoreSet) {
    if (entry_name_text.find(name) != std::string::npos) names.push_back(name);
  }
  return names;
}

size_t RestoreBackup(zip::TZipMaster& zip, const std::string& data_dir,
                     const std::string& archive_path, Ui& ui,
                     platform::FileSystem& fs) {
  ui.SetCursor(Cursor::kHourGlass);
  zip.SetZipFilename(archive_path);
  return RestoreListed(zip, data_dir, ui, fs);
}

size_t RestoreListed(zip::TZipMaster& zip, const std::string& data_dir, Ui& ui,
                     platform::FileSystem& fs) {
  zip.FSpecArgs().clear();
  for (std::string& name : SelectRestoreSet(EntryNameText(zip))) {
    zip.FSpecArgs().push_back(std::move(name));
  }
  const size_t requested = zip.FSpecArgs().size();
  {
    WaitCursor wait(ui);
    zip.SetExtrBaseDir(data_dir + "/");
    // The indexes go before the tables change too, so that a restore cut off
    // midway never leaves a restored table beside the old table's index.
    DeleteTableIndexes(data_dir, fs);
    zip.Extract();
  }
  DeleteTableIndexes(data_dir, fs);
  return requested;
}

std::vector<std::string> TableIndexNames() {
  std::vector<std::string> indexes = {data::kLedgerIndex};
  for (data::AuxTableNumber aux : data::kAuxConnectionOrder)
    indexes.push_back(data::kAuxTables[aux].index);
  return indexes;
}

void DeleteTableIndexes(const std::string& data_dir, platform::FileSystem& fs) {
  for (const std::string& name : TableIndexNames()) {
    const std::string path = platform::JoinPath(data_dir, name);
    // One that stays is built again by the program when it fits no longer.
    if (fs.FileExists(path)) (void)fs.RemoveFile(path);
  }
}

void RunRestoreButton(zip::TZipMaster& zip, const std::string& data_dir, Ui& ui,
                      platform::FileSystem& fs,
                      const RestoreCopyWriter& write_copy) {
  std::optional<std::string> path = ui.ChooseFile(RestoreDialog(data_dir));
  if (!path) return;
  ui.SetCursor(Cursor::kHourGlass);
  zip.SetZipFilename(*path);
  const std::vector<std::string> selection =
      SelectRestoreSet(EntryNameText(zip));
  std::string copy;
  if (write_copy) {
    Result<std::string> made = MakeCopy(
        write_copy, FilesTheRestoreChanges(selection, data_dir, fs), ui);
    if (!made.ok()) {
      ui.ShowMessage(RestoreCopyFailedText(made.status()));
      return;
    }
    copy = *made;
  }
  const size_t requested = RestoreListed(zip, data_dir, ui, fs);
  RestoreOutcome outcome = OutcomeOf(zip, data_dir, fs);
  if (outcome.archive_read && outcome.not_restored.empty() &&
      size_t(outcome.restored) == requested)
    NoteNotRemoved(
        RemoveRecordedAbsent(zip.ZipComment(), selection, data_dir, fs),
        &outcome);
  // Indexes: one that stays is built again by the program.
  for (const char* index : kButtonDeletedIndexes)
    (void)fs.RemoveFile(platform::JoinPath(data_dir, index));
  FlushFolder(fs, data_dir);
  ui.ShowMessage(RestoreDoneText(outcome) +
                 (copy.empty() ? "" : RestoreCopyLine(copy)));
}

RestoreOutcome OutcomeOf(const zip::TZipMaster& zip,
                         const std::string& data_dir,
                         platform::FileSystem& fs) {
  RestoreOutcome outcome;
  outcome.archive_read = !zip.ZipFilename().empty();
  outcome.restored = zip.SuccessCount();
  for (const zip::FileFailure& f : zip.FailedFiles())
    outcome.not_restored.push_back(
        {f.name, NotRestoredReason(f, data_dir, fs)});
  return outcome;
}

std::string RestoreDoneText(const RestoreOutcome& outcome) {
  if (!outcome.archive_read) return "백업 파일을 재생하지 못하였습니다.";
  if (outcome.not_restored.empty()) return kRestored;
  std::string text = outcome.restored > 0
                         ? "백업 파일의 일부만 재생하였습니다."
                         : "백업 파일을 재생하지 못하였습니다.";
  text += "\r\r아래 파일은 바꾸지 못하여 원래 내용 그대로 남아 있습니다.";
  for (const NotRestored& f : outcome.not_restored)
    text += "\r" + f.name + ": " + f.reason;
  return text;
}

}  // namespace pamiro
