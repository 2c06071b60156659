// Why a file or a folder will not take the writes the tool is about to make,
// asked before anything is written, so that a refusal can be told to the user
// with its reason instead of surfacing halfway through an action.
#pragma once

#include <string>

#include "common/status.h"
#include "platform/file_system.h"

namespace pamiro::platform {

enum class WriteRefusal {
  kNone,      // writes are taken
  kHeld,      // another open of the file exists (another program uses it)
  kReadOnly,  // the file carries the read-only attribute
  kDenied,    // the system refuses access (permissions, a protected folder)
};

// Why the existing file at `path` cannot be opened exclusively for writing,
// or kNone when it can. Nothing is written: the file is opened and closed.
WriteRefusal WhyFileRefusesWrites(FileSystem& fs, const std::string& path);

// The reason behind a failed delete or write open of an existing file, from
// its status: InUse is held, InvalidArgument read-only (the platform's
// refusal of a read-only file), anything else denied.
WriteRefusal RefusalOf(const Status& failure);

// True when a new file can be made in `dir`. The test file has no name where
// the file system offers unnamed files; elsewhere it gets a name of its own
// and is deleted again at once.
bool FolderTakesNewFiles(FileSystem& fs, const std::string& dir);

}  // namespace pamiro::platform
