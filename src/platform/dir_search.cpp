// The directory search: one listing of the folder, taken at FindFirst and
// handed out entry by entry.
#include "platform/dir_search.h"

#include "common/detail_log.h"
#include "platform/path.h"

namespace pamiro::platform {

bool DirectorySearch::FindFirst(const std::string& pattern, uint32_t mask,
                                SearchRec* rec) {
  Close();
  size_t slash = LastSeparator(pattern);
  std::string dir =
      slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  std::string name =
      slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  auto listed = fs_.List(dir, name, mask);
  if (!listed.ok()) {
    // The caller hears "no entry"; why the folder could not be read goes
    // where a supporter finds it.
    LogDetail(dir, "not listed: " + listed.status().message());
    return false;
  }
  entries_ = std::move(listed.value());
  return FindNext(rec);
}

bool DirectorySearch::FindNext(SearchRec* rec) {
  if (next_ >= entries_.size()) return false;
  const DirEntry& e = entries_[next_++];
  *rec = SearchRec{e.name, e.attr, e.size};
  return true;
}

void DirectorySearch::Close() {
  entries_.clear();
  next_ = 0;
}

}  // namespace pamiro::platform
