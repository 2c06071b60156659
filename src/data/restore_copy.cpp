// The restore's safety copy and the undo of a restore from a safety copy. The
// copy itself is written by the repair's safety-copy code, which the main
// form hands in (RestoreCopyWriter): this layer only says which files.
#include "data/restore_copy.h"

#include <algorithm>

#include "data/absent_note.h"
#include "data/restore_backup.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace pamiro {
namespace {

bool Among(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return platform::SameNameIgnoringCase(n, name);
  });
}

}  // namespace

std::vector<std::string> FilesTheRestoreChanges(
    const std::vector<std::string>& selection, const std::string& data_dir,
    platform::FileSystem& fs) {
  std::vector<std::string> files = selection;
  std::vector<std::string> indexes = TableIndexNames();
  indexes.insert(indexes.end(), std::begin(kButtonDeletedIndexes),
                 std::end(kButtonDeletedIndexes));
  for (const std::string& index : indexes) {
    if (Among(files, index)) continue;
    if (fs.FileExists(platform::JoinPath(data_dir, index)))
      files.push_back(index);
  }
  return files;
}

std::vector<NotRemoved> RemoveRecordedAbsent(
    const std::string& comment, const std::vector<std::string>& restored,
    const std::string& data_dir, platform::FileSystem& fs) {
  std::vector<NotRemoved> left;
  for (const std::string& name : AbsentInNote(comment)) {
    // An archive that holds the file as well as noting it absent is a
    // contradiction: the file it holds wins.
    if (Among(restored, name)) continue;
    const std::string path = fs.Resolve(platform::JoinPath(data_dir, name));
    if (!fs.FileExists(path)) continue;  // gone already, or a folder
    Status s = fs.RemoveFile(path);
    if (!s.ok()) left.push_back({name, s.message()});
  }
  return left;
}

std::string RestoreCopyFailedText(const Status& why) {
  return "백업 파일을 재생하기 전에 안전 사본을 만들지 못하여 아무 파일도 "
         "바꾸지 않았습니다.\r\r" +
         why.message();
}

std::string RestoreCopyLine(const std::string& copy) {
  return "\r\r재생하기 전의 파일은 안전 사본에 보관하였습니다:\r" + copy +
         "\r(재생하기 전 상태로 되돌리려면 [백업 파일 재생]을 누르고 이 파일을 "
         "고르십시오.)";
}

}  // namespace pamiro
