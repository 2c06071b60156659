// The restore's safety copy and its undo: which files a restore is about to
// change, so they can be copied first, and, when the archive being restored
// is itself a safety copy, the removal of the files it records as absent
// (data/absent_note.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/file_system.h"

namespace pamiro {

// Writes the safety copy of the named files of the data folder (bare names;
// those missing are recorded as absent) into its backup folder, flushed and
// checked, and returns the copy's path. On failure nothing is left and the
// Status message is a Korean sentence, a carriage return and the detail.
using RestoreCopyWriter =
    std::function<Result<std::string>(const std::vector<std::string>& files)>;

// The files a restore of `selection` (names of the restore set it will
// request) replaces or deletes: `selection` itself, then each file of the
// stale index set that exists in `data_dir`, each name once.
std::vector<std::string> FilesTheRestoreChanges(
    const std::vector<std::string>& selection, const std::string& data_dir,
    platform::FileSystem& fs);

// A file the note told the restore to take away, and why it is still there.
struct NotRemoved {
  std::string name;
  std::string detail;
};

// Removes from `data_dir` each file `comment` records as absent
// (AbsentInNote) that is not among `restored`: only files, never a folder.
// Returns those that exist and could not be removed.
std::vector<NotRemoved> RemoveRecordedAbsent(
    const std::string& comment, const std::vector<std::string>& restored,
    const std::string& data_dir, platform::FileSystem& fs);

// The message when the copy could not be made: nothing was changed, and why.
std::string RestoreCopyFailedText(const Status& why);

// The line after a restore's closing message that names `copy` and says that
// restoring it undoes the restore.
std::string RestoreCopyLine(const std::string& copy);

}  // namespace pamiro
