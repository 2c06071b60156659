// Backup restore. The selection of files to request is a plain substring
// search in the lower-cased entry-name text; which entry answers a requested
// name, and where its file lands, is the zip component's business.
#include "data/restore_backup.h"

#include <optional>

#include "common/ascii.h"
#include "platform/path.h"

namespace pamiro {
namespace {

const char* const kTableIndexes[] = {"main.cdx", "georae.cdx", "type.cdx",
                                     "cont.cdx", "who.cdx",    "state.cdx",
                                     "tong.cdx"};

}  // namespace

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

void RestoreBackup(zip::TZipMaster& zip, const std::string& data_dir,
                   const std::string& archive_path, Ui& ui,
                   platform::FileSystem& fs) {
  ui.SetCursor(Cursor::kHourGlass);
  zip.SetZipFilename(archive_path);
  zip.FSpecArgs().clear();
  for (std::string& name : SelectRestoreSet(EntryNameText(zip))) {
    zip.FSpecArgs().push_back(std::move(name));
  }
  {
    WaitCursor wait(ui);
    zip.SetExtrBaseDir(data_dir + "/");
    // The indexes go before the tables change too, so that a restore cut off
    // midway never leaves a restored table beside the old table's index.
    DeleteTableIndexes(data_dir, fs);
    zip.Extract();
  }
  DeleteTableIndexes(data_dir, fs);
}

void DeleteTableIndexes(const std::string& data_dir, platform::FileSystem& fs) {
  for (const char* name : kTableIndexes) {
    const std::string path = platform::JoinPath(data_dir, name);
    // One that stays is built again by the program when it fits no longer.
    if (fs.FileExists(path)) (void)fs.RemoveFile(path);
  }
}

void RunRestoreButton(zip::TZipMaster& zip, const std::string& data_dir, Ui& ui,
                      platform::FileSystem& fs) {
  OpenFileRequest request;
  request.title = "백업 파일 재생";
  request.filter = "ZIP 파일|*.zip";
  request.initial_dir = platform::JoinPath(data_dir, "backup");
  request.file_must_exist = true;
  std::optional<std::string> path = ui.ChooseFile(request);
  if (!path) return;
  RestoreBackup(zip, data_dir, *path, ui, fs);
  // Indexes: one that stays is built again by the program.
  (void)fs.RemoveFile(platform::JoinPath(data_dir, "prtformm.nsx"));
  (void)fs.RemoveFile(platform::JoinPath(data_dir, "sp_ord.cdx"));
  ui.ShowMessage(RestoreDoneText(zip.HeldFiles()));
}

std::string RestoreDoneText(const std::vector<std::string>& held_files) {
  std::string text = "백업 파일을 재생하였습니다.";
  if (held_files.empty()) return text;
  text += "\r\r사용 중이어서 바꾸지 못한 파일: ";
  for (size_t i = 0; i < held_files.size(); ++i) {
    if (i > 0) text += ", ";
    text += held_files[i];
  }
  return text;
}

}  // namespace pamiro
