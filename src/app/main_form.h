// Tfmfman: the main window of the tool, without its widgets. It owns DataDir,
// the entered password and the handlers of the four buttons; the window shows
// what it asks for through the Ui interface.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "engine/components/tapollo.h"
#include "engine/components/tapollo_env.h"
#include "engine/components/tdatasource.h"
#include "engine/components/ttable.h"
#include "platform/file_system.h"
#include "repair/diagnose_file.h"
#include "repair/encryption_gate.h"
#include "ui/ui.h"

namespace pamiro::app {

class Tfmmain;

class Tfmfman {
 public:
  // Creating the window applies the process-wide settings: the engine's
  // century, ANSI date format and hiding of deleted records, and the date
  // convention yyyy.mm.dd with '.'.
  Tfmfman(Ui& ui, platform::FileSystem& fs);
  Tfmfman(const Tfmfman&) = delete;
  Tfmfman& operator=(const Tfmfman&) = delete;

  // DataDir from the executable's directory (with its trailing separator), then
  // the start-up check (startup.h). No main.dbf, or a file held by another
  // program: one message (that this is not the data folder, or to quit
  // PamiroV2), and the repair and restore buttons are disabled. Files free: a
  // VirtualStore copy of the ledger (platform/data_folder_places.h) is named
  // in a message before anything is done.
  void FormCreate(const std::string& executable_directory);
  // False after FormCreate found no main.dbf: the window closes when shown,
  // and the data module need not be made ready (no unzip library is loaded,
  // so no second message follows the first).
  bool InDataFolder() const { return in_data_folder_; }
  // Closes the window when the in-use check failed; empties the entered
  // password.
  void FormShow();

  // Each starts with its preflight (preflight.h): a refusal is shown and
  // nothing is written.
  void SpeedButton1Click();  // "파일 진단 치료"
  void SpeedButton2Click();  // "백업 파일 재생"
  void SpeedButton3Click();  // "닫   기"
  void SpeedButton4Click();  // "인덱스 재생성"

  // The hidden data module, created after FormCreate.
  void SetDataModule(Tfmmain* module) { fmmain_ = module; }

  // The repair's diagnosis of the ledger at `path` through this window's
  // connection and entered password (repair::DiagnoseLedger).
  int DiagnoseFile(const std::string& path);
  // The auxiliary tables created again through Apollo9
  // (data::RebuildAuxTables), the step the repair takes after the diagnosis.
  void RebuildAuxTables();

  const std::string& DataDir() const { return data_dir_; }
  const std::string& EnteredPassword() const { return entered_password_; }
  // The folder the open-file dialog starts in, set when the window is shown.
  const std::string& OpenDialogInitialDir() const {
    return open_dialog_initial_dir_;
  }

 private:
  Ui& ui_;
  platform::FileSystem& fs_;
  Tfmmain* fmmain_ = nullptr;

 public:
  // Components, in declaration order (the widgets live in the window).
  engine::TTable Table1;
  engine::TDataSource DataSource1;
  engine::TApollo Apollo1;
  engine::TApollo Apollo9;
  engine::TApolloEnv ApolloEnv1;

 private:
  std::string data_dir_;
  bool in_data_folder_ = true;
  std::string entered_password_;
  std::string open_dialog_initial_dir_;
  // The encryption gate over Table1 and the entered password.
  repair::LedgerGate Gate();
  // The restore's safety copy of `files` (bare names) in the backup folder.
  Result<std::string> WriteBeforeRestoreCopy(
      const std::vector<std::string>& files);
  // What the diagnosis of the running repair leaves for its later steps.
  repair::RepairPrep repair_prep_;
};

}  // namespace pamiro::app
