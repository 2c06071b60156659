// The checks an action makes before its first write: every name that the
// repair or the restore will create in the data folder fits the engine's
// limit and the system's, the folder takes new files, and the existing files
// the repair replaces take writes. A check that fails gives the Korean
// message to show, and nothing has been written.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace pamiro::app {

// A name the repair or the restore creates in the data folder.
struct CreatedName {
  std::string path;
  // Opened or created through the engine, which measures it in the system's
  // code page (engine::EnginePathFits).
  bool engine = false;
  // A folder that is made; the system allows a folder less than a file.
  bool directory = false;
};

// Every name, at its longest (temporary names with the widest process number
// and counter, the safety copy's name with its last numbered form): the
// tables and their indexes, the ledger's kept index and decryption file, the
// backup folder with the repair's and the restore's safety copies and their
// temporary file, and each file of
// the restore set with its temporary name.
std::vector<CreatedName> NamesCreatedIn(const std::string& data_dir);

// The first of `names` that does not fit; empty when all fit.
std::string FirstNameThatDoesNotFit(const std::vector<CreatedName>& names);

// Why a repair may not start: the message, and whether it is about one of
// the folder's files (held, read-only, access denied), when a report of the
// refusal can go into the backup folder, rather than about the folder or the
// length of its names, when nothing at all is written.
struct RepairRefusal {
  std::string message;  // empty when the repair may start
  bool about_a_file = false;
};

// Before a repair: the names, the folder, then each existing file of the
// repair's tables and of the indexes it deletes (held, read-only, access
// denied).
RepairRefusal PreflightRepair(platform::FileSystem& fs,
                              const std::string& data_dir);

// Before a restore: the names and the folder. Which files the restore could
// not write is the restore's own report.
std::string PreflightRestore(platform::FileSystem& fs,
                             const std::string& data_dir);

}  // namespace pamiro::app
