// The whole repair behind the button "파일 진단 치료": the ledger diagnosed and
// repaired byte by byte, the auxiliary tables created again, indexed, and
// refilled from the ledger walked in date order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "data/connections.h"
#include "engine/components/tapollo.h"
#include "platform/file_system.h"
#include "repair/diagnose_file.h"
#include "repair/encryption_gate.h"
#include "ui/ui.h"
#include "zip/zip_master.h"

namespace pamiro::repair {

inline constexpr const char* kRepairNotRun =
    "파일 진단/치료를 실행하지 못하였습니다.";
inline constexpr const char* kRegeneratingAux =
    "이어서 부속파일을 재생성합니다.";
inline constexpr const char* kRepairDone =
    "부속 파일 재생성 완료.\r\r파일 진단/치료작업을 마칩니다.\r\r치료 "
    "프로그램을 종료하고, "
    "Pamiro를 실행 한 후\r[관리]메뉴의 [수입/지출합 재계산]을\r실행해주십시오.";

// What the repair works through. The components belong to the main window
// (the gate's connection, the table creator) and to the data module (the
// seven connections, the zip component).
struct RepairContext {
  Ui& ui;
  platform::FileSystem& fs;
  std::string data_dir;
  data::DataConnections connections;
  LedgerGate gate;
  // The engine component that creates the auxiliary tables again.
  engine::TApollo& creator;
  // Puts the tables back from the safety copy after a failure, as the restore
  // button restores a backup; null: nothing can be put back, and the message
  // points at the copy.
  zip::TZipMaster* zip = nullptr;
  // What the diagnosis left: the safety copy's name, the ledger's tags to
  // make again and the mends made so far, to which the rest of the repair
  // adds its own. May be null.
  RepairPrep* prep = nullptr;
  // Tests only: stand-ins for the diagnosis and for the re-creation of the
  // auxiliary tables, so that a step can end or fail on cue. The tool never
  // sets them.
  std::function<int(const std::string& path)> diagnose_for_test = {};
  std::function<void()> rebuild_aux_tables_for_test = {};
};

// What is left to the user once the repair is done.
struct LeftToDo {
  // Entries holding a neutral value (-1, ???, an empty date), to be corrected
  // in the application before its totals are recalculated.
  uint64_t entries_to_correct = 0;
  // The ledger was encrypted; it is now stored without a password.
  bool decrypted = false;
};

// What the mends leave to the user.
LeftToDo LeftToDoAfter(const MendList& mends);

// The closing message: its fixed text, then what is left to do, the safety
// copy when one was written and the repair report when one was written.
std::string RepairDoneMessage(const std::string& safety_copy,
                              const std::string& report = "",
                              const LeftToDo& left = {});

// Runs the repair to its end. An error raised before the safety copy was
// written passes to the caller: the connections opened so far stay open and
// the button stays disabled. Once the copy is written, a failure of any step
// - an error, or the diagnosis giving up - is undone instead
// (PutBackAfterFailure, repair_rollback.h); the button comes back when the
// folder is as it was.
void RunRepair(RepairContext& c);

}  // namespace pamiro::repair
