// The preflight of the repair and the restore. The list of created names
// draws on each name's one home (the auxiliary layouts, the restore set, the
// safety copy's and the kept index's names); only the widest forms of the
// temporary names are spelled out here.
#include "app/preflight.h"

#include <ctime>

#include "common/detail_log.h"
#include "data/aux_tables.h"
#include "data/data_set.h"
#include "data/restore_backup.h"
#include "engine/components/engine_error.h"
#include "engine/crypt/table_cipher.h"
#include "platform/name_limits.h"
#include "platform/path.h"
#include "platform/write_refusal.h"
#include "repair/ledger_index_plan.h"
#include "repair/safety_copy.h"
#include "ui/refusal_messages.h"

namespace pamiro::app {
namespace {

// The widest process number, and counters wider than a run ever reaches.
constexpr const char* kWidestPid = "4294967295";
constexpr const char* kWidestCounter = "99999";

void AddTables(const std::string& d, std::vector<CreatedName>* names) {
  const std::string ledger = platform::JoinPath(d, data::kLedgerTable);
  const std::string ledger_index = platform::JoinPath(d, data::kLedgerIndex);
  names->push_back({ledger, true, false});
  names->push_back({ledger_index, true, false});
  names->push_back({repair::KeptIndexPath(ledger_index), false, false});
  names->push_back({crypt::DecryptTempPath(ledger), false, false});
  for (const data::AuxTable& table : data::kAuxTables) {
    names->push_back({platform::JoinPath(d, table.table), true, false});
    names->push_back({platform::JoinPath(d, table.index), true, false});
  }
}

void AddSafetyCopy(const std::string& d, std::vector<CreatedName>* names) {
  const std::string backup = platform::JoinPath(d, "backup");
  names->push_back({backup, false, true});
  std::tm last{};
  last.tm_year = 2099 - 1900;
  last.tm_mon = 11;
  last.tm_mday = 31;
  last.tm_hour = 23;
  last.tm_min = 59;
  last.tm_sec = 59;
  for (repair::CopyPurpose purpose :
       {repair::CopyPurpose::kRepair, repair::CopyPurpose::kRestore})
    names->push_back(
        {platform::JoinPath(
             backup, repair::SafetyCopyName(last, /*attempt=*/1000, purpose)),
         false, false});
  // The copy's temporary file (safety_copy.cpp).
  names->push_back(
      {platform::JoinPath(backup, std::string("~repair-") + kWidestPid + "-" +
                                      kWidestCounter + ".tmp"),
       false, false});
}

void AddRestoreSet(const std::string& d, std::vector<CreatedName>* names) {
  for (const char* file : kRestoreSet) {
    names->push_back({platform::JoinPath(d, file), false, false});
    // The restore's temporary name (zip/unzdll/atomic_file_writer.cpp).
    names->push_back(
        {platform::JoinPath(d, std::string(".") + file + ".restore-" +
                                   kWidestPid + "-" + kWidestCounter),
         false, false});
  }
}

// The names fit and the folder takes new files; else the message.
std::string NamesAndFolder(platform::FileSystem& fs, const std::string& d,
                           const std::string& action) {
  const std::string too_long = FirstNameThatDoesNotFit(NamesCreatedIn(d));
  if (!too_long.empty()) {
    // The box names the folder; which name was too long goes to the detail.
    LogDetail(too_long,
              "too long for the engine (" +
                  std::to_string(platform::SystemCodePageLength(too_long)) +
                  " bytes in the system's code page) or the system");
    return PathTooLongMessage(d);
  }
  if (!platform::FolderTakesNewFiles(fs, d))
    return FolderRefusalMessage(d, action);
  return "";
}

}  // namespace

std::vector<CreatedName> NamesCreatedIn(const std::string& data_dir) {
  std::vector<CreatedName> names;
  AddTables(data_dir, &names);
  AddSafetyCopy(data_dir, &names);
  AddRestoreSet(data_dir, &names);
  return names;
}

std::string FirstNameThatDoesNotFit(const std::vector<CreatedName>& names) {
  for (const CreatedName& name : names) {
    if (name.engine && !engine::EnginePathFits(name.path)) return name.path;
    if (!platform::PathFitsPlatform(name.path, name.directory))
      return name.path;
  }
  return "";
}

RepairRefusal PreflightRepair(platform::FileSystem& fs,
                              const std::string& data_dir) {
  const std::string action = "치료를";
  std::string refusal = NamesAndFolder(fs, data_dir, action);
  if (!refusal.empty()) return {refusal, false};
  std::vector<std::string> files = {data::kLedgerTable};
  for (const std::string& file : data::AuxFilesToDelete())
    files.push_back(file.substr(1));
  for (const std::string& file : files) {
    const std::string path = fs.Resolve(platform::JoinPath(data_dir, file));
    if (!fs.FileExists(path)) continue;
    const platform::WriteRefusal why = platform::WhyFileRefusesWrites(fs, path);
    if (why != platform::WriteRefusal::kNone)
      return {FileRefusalMessage(path, why, action), true};
  }
  return {};
}

std::string PreflightRestore(platform::FileSystem& fs,
                             const std::string& data_dir) {
  return NamesAndFolder(fs, data_dir, "백업 파일 재생을");
}

}  // namespace pamiro::app
