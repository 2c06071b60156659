// Directory search in the platform's find-first / find-next / close style.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace pamiro::platform {

struct SearchRec {
  std::string name;
  uint32_t attr = 0;
  uint64_t size = 0;
};

class DirectorySearch {
 public:
  explicit DirectorySearch(FileSystem& fs = FileSystem::Default()) : fs_(fs) {}
  // Starts listing `pattern` ("<dir>/*.*") with the attribute mask. False when
  // the directory cannot be read (the reason goes to the detail log) or no
  // entry matches.
  bool FindFirst(const std::string& pattern, uint32_t mask, SearchRec* rec);
  // The next entry; false when the listing is exhausted.
  bool FindNext(SearchRec* rec);
  void Close();

 private:
  FileSystem& fs_;
  std::vector<DirEntry> entries_;
  size_t next_ = 0;
};

}  // namespace pamiro::platform
