// The repair's rollback. It never deletes or renames anything unless the put
// back reported that every file of the safety copy was written whole: a
// partial put back leaves the folder as the failure left it, and the message
// points at the copy.
#include "repair/repair_rollback.h"

#include <algorithm>
#include <exception>

#include "data/data_set.h"
#include "data/restore_backup.h"
#include "platform/path.h"
#include "repair/safety_copy.h"

namespace pamiro::repair {
namespace {

void CloseEverything(data::DataConnections& d) {
  for (data::Connection* conn : data::InCloseOrder(d)) {
    try {
      if (conn->table.Active()) conn->table.Close();
    } catch (const std::exception&) {
      // closed all the same; the put back replaces what it left
    }
  }
}

// The tables back from the safety copy through the zip component, as the
// restore button restores a backup; true only when every known entry of the
// copy was written whole and none was held.
bool PutBack(RepairContext& c) {
  if (!c.zip) return false;
  zip::TZipMaster& zip = *c.zip;
  const std::string& copy = c.prep->safety_copy;
  try {
    const size_t wanted = RestoreBackup(zip, c.data_dir, copy, c.ui, c.fs);
    return wanted > 0 && zip.HeldFiles().empty() &&
           size_t(zip.SuccessCount()) == wanted;
  } catch (const std::exception&) {
    return false;
  }
}

// After a complete put back: what the repair added goes again.
void RemoveAdditions(RepairContext& c,
                     const std::vector<std::string>& tables_before) {
  platform::FileSystem& fs = c.fs;
  for (const char* table : data::kDataSetTables) {
    if (std::find(tables_before.begin(), tables_before.end(), table) !=
        tables_before.end())
      continue;
    const std::string path = platform::JoinPath(c.data_dir, table);
    if (fs.FileExists(path)) (void)fs.RemoveFile(path);
  }
  const std::string& kept = c.prep->kept_index;
  const std::string index = platform::JoinPath(c.data_dir, data::kLedgerIndex);
  if (!kept.empty() && fs.FileExists(kept) && !fs.FileExists(index))
    (void)fs.RenameNoReplace(kept, index);
}

}  // namespace

std::string RepairUndoneMessage(const std::string& error,
                                const std::string& safety_copy) {
  return "치료 중 오류가 생겨 치료를 마치지 못하였습니다.\r" + error +
         "\r\r치료 전의 파일을 안전 사본에서 되돌려 놓았습니다:\r" +
         safety_copy + "\r자료 폴더는 치료 전과 같습니다.";
}

std::string RepairNotUndoneMessage(const std::string& error,
                                   const std::string& safety_copy) {
  return "치료 중 오류가 생겨 치료를 마치지 못하였고,\r치료 전의 파일을 "
         "안전 사본에서 모두 되돌리지 못하였습니다.\r" +
         error +
         "\r\r치료 전 상태로 되돌리려면 다른 프로그램을 모두 종료한 후\r"
         "[백업 파일 재생]을 누르고 다음 안전 사본 파일을 고르십시오:\r" +
         safety_copy;
}

bool PutBackAfterFailure(RepairContext& c,
                         const std::vector<std::string>& tables_before,
                         const std::string& error) {
  CloseEverything(c.connections);
  const bool complete = PutBack(c);
  if (complete) RemoveAdditions(c, tables_before);
  c.ui.ShowMessage(complete
                       ? RepairUndoneMessage(error, c.prep->safety_copy)
                       : RepairNotUndoneMessage(error, c.prep->safety_copy));
  return complete;
}

}  // namespace pamiro::repair
