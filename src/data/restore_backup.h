// The backup restore: the restore button's work, the restore of the data files
// from a ZIP backup through the zip component, and the deletion of the index
// files that no longer fit the restored tables.
#pragma once

#include <string>
#include <vector>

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

// The text the restore searches for known names: each stored name (with the
// component's '\' for '/') closed by '/', in directory order, A-Z lowered.
std::string EntryNameText(const zip::TZipMaster& zip);

// The names of the restore set that occur anywhere in `entry_name_text`, in
// the order of the set.
std::vector<std::string> SelectRestoreSet(const std::string& entry_name_text);

// Restores the known data files that the archive at `archive_path` holds into
// `data_dir`, then deletes the table indexes (through `fs`). The zip component
// shows its own failures; this shows none.
void RestoreBackup(zip::TZipMaster& zip, const std::string& data_dir,
                   const std::string& archive_path, Ui& ui,
                   platform::FileSystem& fs);

// Deletes the index file of each of the seven tables that exists in
// `data_dir`: main, georae, type, cont, who, state, tong. Failures are ignored.
void DeleteTableIndexes(const std::string& data_dir, platform::FileSystem& fs);

// The message that closes a restore: that the backup has been restored and,
// when another program held some of the files so that they were left as they
// were, a second paragraph naming them.
std::string RestoreDoneText(const std::vector<std::string>& held_files);

// The restore button: asks for the archive (starting in `data_dir`/backup);
// after a cancel it does nothing. Otherwise it restores, deletes prtformm.nsx
// and sp_ord.cdx, and tells the user the backup has been restored, naming the
// files it could not replace because another program held them.
void RunRestoreButton(
    zip::TZipMaster& zip, const std::string& data_dir, Ui& ui,
    platform::FileSystem& fs = platform::FileSystem::Default());

}  // namespace pamiro
