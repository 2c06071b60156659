/*
 * Gathers the index files of one directory first and deletes them in a second pass, judging
 * success by what still exists rather than by the results of the delete calls.
 */
#include "maintenance/index_reset.h"

#include "common/ascii.h"
#include "platform/dir_search.h"
#include "platform/path.h"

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

bool DeleteAndConfirm(platform::FileSystem& fs,
                      const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    (void)fs.RemoveFile(path);  // failures show in the check below
  // An empty list, or a path that was already missing, counts as success.
  bool all_gone = true;
  for (const std::string& path : paths) {
    if (fs.FileExists(path)) all_gone = false;
  }
  return all_gone;
}

}  // namespace pamiro::maintenance
