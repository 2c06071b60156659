// The backup restore: the restore button's work, the restore of the data files
// from a ZIP backup through the zip component, and the deletion of the index
// files that no longer fit the restored tables.
#pragma once

#include <string>
#include <vector>

#include "data/restore_copy.h"
#include "platform/file_system.h"
#include "ui/ui.h"
#include "zip/zip_master.h"

namespace pamiro {

// The fourteen data files a restore takes from a backup, in the order they are
// tested and requested.
inline constexpr const char* kRestoreSet[] = {
    "main.dbf",  "cont.dbf",  "georae.dbf",   "state.dbf",    "tong.dbf",
    "type.dbf",  "who.dbf",   "prtformm.dbf", "prtformm.smt", "prtformm.nsx",
    "dmemo.dbf", "dmemo.smt", "dmemo.nsx",    "tolva.ini"};

// The two index files the restore button deletes after every restore, after
// the table indexes and whether or not they exist.
inline constexpr const char* kButtonDeletedIndexes[] = {"prtformm.nsx",
                                                        "sp_ord.cdx"};

// The index files of the seven tables, in the order DeleteTableIndexes
// deletes them: main, georae, type, cont, who, state, tong.
std::vector<std::string> TableIndexNames();

// The text the restore searches for known names: each stored name (with the
// component's '\' for '/') closed by '/', in directory order, A-Z lowered.
std::string EntryNameText(const zip::TZipMaster& zip);

// The names of the restore set that occur anywhere in `entry_name_text`, in
// the order of the set.
std::vector<std::string> SelectRestoreSet(const std::string& entry_name_text);

// Restores the known data files that the archive at `archive_path` holds into
// `data_dir`, then deletes the table indexes (through `fs`). The zip component
// shows its own failures; this shows none. Returns how many files it asked the
// zip component for.
size_t RestoreBackup(zip::TZipMaster& zip, const std::string& data_dir,
                     const std::string& archive_path, Ui& ui,
                     platform::FileSystem& fs);

// RestoreBackup after its listing: the archive the zip component listed last.
size_t RestoreListed(zip::TZipMaster& zip, const std::string& data_dir, Ui& ui,
                     platform::FileSystem& fs);

// Deletes the index file of each of the seven tables that exists in
// `data_dir`: main, georae, type, cont, who, state, tong. Failures are ignored.
void DeleteTableIndexes(const std::string& data_dir, platform::FileSystem& fs);

// A file the restore should have written and did not, with the reason in
// Korean.
struct NotRestored {
  std::string name;
  std::string reason;
};

// How a restore ended, for its closing message.
struct RestoreOutcome {
  bool archive_read = true;  // false: the archive could not even be listed
  int restored = 0;          // files written whole
  // Files left as they were: those not written, then those the archive's
  // note asked to remove that could not be.
  std::vector<NotRestored> not_restored;
};

// The Korean reason for a file an extraction into `data_dir` left as it was,
// saying what to do when the user can do something. A file the library could
// not write is told apart as read-only by its attribute (through `fs`).
std::string NotRestoredReason(const zip::FileFailure& failure,
                              const std::string& data_dir,
                              platform::FileSystem& fs);

// What the zip component's last extraction into `data_dir` left undone.
RestoreOutcome OutcomeOf(const zip::TZipMaster& zip,
                         const std::string& data_dir, platform::FileSystem& fs);

// The message that closes a restore: "백업 파일을 재생하였습니다." only when
// the archive was read and every file requested from it was written. Else it
// says the backup was restored in part, or not at all, and names each file
// left as it was, one a line, with the reason.
std::string RestoreDoneText(const RestoreOutcome& outcome);

// The restore button: asks for the archive (starting in `data_dir`/backup);
// after a cancel it does nothing. Otherwise it lists the archive and, given
// `write_copy` (the tool always gives one), has the files the restore will
// replace or delete copied first (FilesTheRestoreChanges); when the copy
// cannot be made it says why and changes nothing. It restores; when every
// requested file was written whole, it removes the files the archive's note
// records as absent (RemoveRecordedAbsent). It deletes prtformm.nsx and
// sp_ord.cdx, flushes the data folder, and closes with RestoreDoneText,
// followed by RestoreCopyLine when a copy was made.
void RunRestoreButton(
    zip::TZipMaster& zip, const std::string& data_dir, Ui& ui,
    platform::FileSystem& fs = platform::FileSystem::Default(),
    const RestoreCopyWriter& write_copy = {});

}  // namespace pamiro
