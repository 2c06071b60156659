// The index reset: the deletion list from one listing of the data folder, the
// deletes, the check that each file is gone, and the message that names each
// file that stayed with its reason.
#include "maintenance/index_reset.h"

#include "common/ascii.h"
#include "platform/dir_search.h"
#include "platform/path.h"
#include "ui/refusal_messages.h"

namespace pamiro::maintenance {

std::vector<std::string> IndexDeletionList(platform::FileSystem& fs,
                                           const std::string& data_dir) {
  std::vector<std::string> list;
  platform::DirectorySearch search(fs);
  platform::SearchRec rec;
  for (bool found = search.FindFirst(platform::JoinPath(data_dir, "*.*"),
                                     platform::kAttrAnyFile, &rec);
       found; found = search.FindNext(&rec)) {
    if (rec.attr == platform::kAttrDirectory || rec.name.empty() ||
        rec.name[0] == '.')
      continue;
    // "A.B.CDX" gives ".cdx"; a name without a dot gives an empty extension and is passed over.
    size_t dot = rec.name.find_last_of('.');
    std::string ext =
        dot == std::string::npos ? "" : AsciiLower(rec.name.substr(dot));
    if (ext == ".idx" || ext == ".cdx" || ext == ".nsx") {
      // The lower-cased name still finds "MAIN.CDX", since the file system matches names in any
      // letter case.
      list.push_back(platform::JoinPath(data_dir, AsciiLower(rec.name)));
    }
  }
  search.Close();
  return list;
}

std::vector<UndeletedIndex> DeleteAndConfirm(
    platform::FileSystem& fs, const std::vector<std::string>& paths) {
  std::vector<platform::WriteRefusal> why;
  for (const std::string& path : paths)
    why.push_back(platform::RefusalOf(fs.RemoveFile(path)));
  std::vector<UndeletedIndex> undeleted;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!fs.FileExists(paths[i])) continue;
    undeleted.push_back({paths[i], why[i] == platform::WriteRefusal::kNone
                                       ? platform::WriteRefusal::kHeld
                                       : why[i]});
  }
  return undeleted;
}

std::string IndexResetMessage(const std::vector<UndeletedIndex>& undeleted) {
  if (undeleted.empty()) return kIndexResetDone;
  std::string text = std::string(kIndexResetFailedHead) + "\r\r";
  for (const UndeletedIndex& u : undeleted)
    text += u.path + " (" + RefusalReason(u.why) + ")\r";
  const std::pair<platform::WriteRefusal, const char*> advice[] = {
      {platform::WriteRefusal::kHeld, kIndexResetHeldAdvice},
      {platform::WriteRefusal::kReadOnly, kIndexResetReadOnlyAdvice},
      {platform::WriteRefusal::kDenied, kIndexResetDeniedAdvice}};
  for (const auto& [why, words] : advice) {
    for (const UndeletedIndex& u : undeleted) {
      if (u.why != why) continue;
      text += std::string("\r") + words;
      break;
    }
  }
  return text;
}

}  // namespace pamiro::maintenance
