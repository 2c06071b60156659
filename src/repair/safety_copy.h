// The repair's safety copy: a ZIP of the table files the repair is about to
// change or delete, written into the data directory's backup folder before the
// repair writes anything. The entries carry the bare lower-case names the
// restore button picks out of an archive, so restoring the copy undoes the
// repair in one step.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/status.h"
#include "data/data_set.h"
#include "platform/file_system.h"
#include "repair/safety_copy_check.h"
#include "zip/zip_writer.h"

namespace pamiro::repair {

// The deflate level the copy uses by default: the quick deflate, the fastest.
// It packs a household ledger to about a sixth of its size, zlib's level 1 to
// a seventh at about twice the time, level 6 to a twelfth at four times
// (bench/repair/safety_copy_bench.cpp).
inline constexpr int kSafetyCopyDeflateLevel = zip::kQuickDeflateLevel;

// The files of a repair's safety copy: the ledger and the six auxiliary
// tables, as the data set names them.
inline constexpr const auto& kRepairedTables = data::kDataSetTables;

// How long a copy took, and how much of that went to reading it back.
struct SafetyCopyTimes {
  double total_s = 0;
  double check_s = 0;  // CheckSafetyCopy (repair/safety_copy_check.h)
};

struct SafetyCopyRequest {
  // No trailing '/'.
  std::string data_dir;
  // Bare lower-case names, e.g. kRepairedTables: the files the repair or the
  // restore is about to change, delete or make. A missing one gets no entry;
  // when it is a name of the restore set, the archive's comment records it as
  // absent (data/absent_note.h), so that restoring the copy removes it again.
  std::vector<std::string> files;
  // Local date and time; names the archive and dates its entries.
  std::tm when;
  // How the entries are packed: zip::ZipWriteOptions::deflate_level.
  int deflate_level = kSafetyCopyDeflateLevel;
  // When set, receives how long the copy took, and how much of that went to
  // reading the archive back.
  SafetyCopyTimes* times = nullptr;
  // Tests only, a broken encoder (zip::ZipWriteOptions); the tool never
  // sets it.
  decltype(zip::ZipWriteOptions::deflate_fault_for_test)
      deflate_fault_for_test = {};
  // Which action the copy is for: names the archive and the copy in the
  // messages.
  CopyPurpose purpose = CopyPurpose::kRepair;
};

// Writes the archive <data_dir>/backup/repair-YYYYMMDD-HHMMSS.zip (for a
// restore before-restore-YYYYMMDD-HHMMSS.zip; with "-2",
// "-3", ... before ".zip" when the name is taken; an existing entry is never
// replaced), creating the backup folder when it is missing, and returns its
// full path. Each file of `request.files` that exists in the data directory
// (in any letter case) is stored under its name as given, byte for byte as it
// is on disk; when none exists the archive has no entries. The archive is
// written under a new temporary name in the backup folder, flushed to disk,
// renamed to its final name, and the folder is flushed too, all before this
// returns. Before the rename the archive is read back as the restore reads
// it, and every entry must inflate to its file's size and CRC-32
// (CheckSafetyCopy); a copy that does not is removed and reported, since an
// undo that does not give the files back is none. Input files are opened for
// shared reading and streamed: memory use does not grow with their size.
//
// On failure nothing is left in the backup folder and no data file is
// changed; a backup folder created by the call stays, empty. The Status keeps
// the kind of the underlying failure (IOError for most) and its message is a
// Korean sentence for the user, a carriage return, and the technical detail in
// parentheses. InvalidArgument, with nothing written, when a name in `files`
// is empty, holds a '/' or '\', or is given twice.
//
// REQUIRES: nothing writes the listed files meanwhile; a file whose size
// changes while it is copied fails the copy.
Result<std::string> WriteSafetyCopy(platform::FileSystem& fs,
                                    const SafetyCopyRequest& request);

// The archive name for `when` and the attempt number (1 for the first choice):
// "repair-20261216-071530.zip", then "repair-20261216-071530-2.zip", ...;
// for a restore "before-restore-20261216-071530.zip", ...
std::string SafetyCopyName(const std::tm& when, int attempt,
                           CopyPurpose purpose = CopyPurpose::kRepair);

}  // namespace pamiro::repair
