// The whole repair behind the button "파일 진단 치료": the ledger diagnosed and
// repaired byte by byte, the auxiliary tables created again, indexed, and
// refilled from the ledger walked in date order.
#pragma once

#include <functional>
#include <string>

#include "data/connections.h"
#include "platform/file_system.h"
#include "repair/diagnose_file.h"
#include "ui/ui.h"

namespace pamiro::repair {

inline constexpr const char* kRepairNotRun =
    "파일 진단/치료를 실행하지 못하였습니다.";
inline constexpr const char* kRegeneratingAux =
    "이어서 부속파일을 재생성합니다.";
inline constexpr const char* kRepairDone =
    "부속 파일 재생성 완료.\r\r파일 진단/치료작업을 마칩니다.\r\r치료 "
    "프로그램을 종료하고, "
    "Pamiro를 실행 한 후\r[관리]메뉴의 [수입/지출합 재계산]을\r실행해주십시오.";

struct RepairContext {
  Ui& ui;
  platform::FileSystem& fs;
  std::string data_dir;
  std::function<int(const std::string& path)> diagnose_file;
  std::function<void()> rebuild_aux_tables;
  data::DataConnections connections;
  // What the diagnosis left: the safety copy's name, the ledger's tags to
  // make again and the mends made so far, to which the rest of the repair
  // adds its own. May be null.
  RepairPrep* prep = nullptr;
  // Puts the tables back from a safety copy, as the restore button restores
  // a backup; true only when every file of the copy was written whole.
  std::function<bool(const std::string& safety_copy)> put_back;
};

// The closing message, naming the safety copy when one was written and the
// repair report when one was written.
std::string RepairDoneMessage(const std::string& safety_copy,
                              const std::string& report = "");

// Runs the repair to its end. An error raised before the safety copy was
// written passes to the caller: the connections opened so far stay open and
// the button stays disabled. Once the copy is written, a failure of any step
// - an error, or the diagnosis giving up - is undone instead
// (PutBackAfterFailure, repair_rollback.h); the button comes back when the
// folder is as it was.
void RunRepair(RepairContext& c);

}  // namespace pamiro::repair
