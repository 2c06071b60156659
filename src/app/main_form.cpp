#include "app/main_form.h"

#include "app/action_runner.h"
#include "app/data_module.h"
#include "app/preflight.h"
#include "app/startup.h"
#include "data/aux_tables.h"
#include "data/restore_backup.h"
#include "maintenance/index_reset.h"
#include "platform/data_dir.h"
#include "platform/data_folder_places.h"
#include "platform/path.h"
#include "repair/diagnose_file.h"
#include "repair/repair_report.h"
#include "repair/repair_workflow.h"
#include "repair/safety_copy.h"
#include "ui/refusal_messages.h"

namespace pamiro::app {

Tfmfman::Tfmfman(Ui& ui, platform::FileSystem& fs)
    : ui_(ui),
      fs_(fs),
      Table1("Table1", fs),
      DataSource1(&Table1, false),
      Apollo1("Apollo1", &DataSource1, fs),
      Apollo9("Apollo9", &DataSource1, fs) {
  ApolloEnv1.SetCentury(true);
  // Also sets the process's date convention (ApplyDateConvention's).
  ApolloEnv1.SetDateFormat(engine::TDateFormat::dfAnsi);
  ApolloEnv1.SetDeleted(true);
}

void Tfmfman::FormCreate(const std::string& executable_directory) {
  data_dir_ = platform::DataDirFrom(executable_directory);
  const StartupCheck check = CheckDataFiles(fs_, data_dir_);
  in_data_folder_ = check != StartupCheck::kNotDataFolder;
  if (check == StartupCheck::kReady) {
    const std::string store = platform::VirtualStoreLedger(data_dir_);
    if (!store.empty())
      ui_.ShowMessage(VirtualStoreMessage(
          store, fs_.Resolve(platform::JoinPath(data_dir_, "main.dbf"))));
    return;
  }
  ui_.ShowMessage(
      check == StartupCheck::kFilesHeld
          ? std::string(kInUseMessage)
          : NotDataFolderMessage(data_dir_,
                                 platform::InTemporaryDirectory(data_dir_)));
  ui_.SetButtonEnabled(Button::kRepair, false);
  ui_.SetButtonEnabled(Button::kRestore, false);
}

void Tfmfman::FormShow() {
  // The disabled repair button is how FormCreate's failed check reaches this point.
  if (!ui_.IsButtonEnabled(Button::kRepair)) ui_.CloseMainWindow();
  entered_password_.clear();
  open_dialog_initial_dir_ = platform::JoinPath(data_dir_, "backup");
}

void Tfmfman::SpeedButton1Click() {
  RunAction(ui_, [this] {
    const RepairRefusal refusal = PreflightRepair(fs_, data_dir_);
    if (!refusal.message.empty()) {
      // A file that refuses writes leaves a short report of why beside the
      // safety copies; a folder that takes no file, or names too long, none.
      const std::string report =
          refusal.about_a_file
              ? repair::ReportRefusal(fs_, data_dir_,
                                      platform::JoinPath(data_dir_, "main.dbf"),
                                      repair::LocalNow(), refusal.message)
              : "";
      ui_.ShowMessage(refusal.message + report);
      return;
    }
    repair_prep_ = repair::RepairPrep{};
    repair::RepairContext context{ui_,
                                  fs_,
                                  data_dir_,
                                  fmmain_->Connections(),
                                  Gate(),
                                  Apollo9,
                                  &fmmain_->ZipMaster2,
                                  &repair_prep_};
    repair::RunRepair(context);
  });
}

void Tfmfman::SpeedButton2Click() {
  RunAction(ui_, [this] {
    const std::string refusal = PreflightRestore(fs_, data_dir_);
    if (!refusal.empty()) {
      ui_.ShowMessage(refusal);
      return;
    }
    RunRestoreButton(fmmain_->ZipMaster2, data_dir_, ui_, fs_,
                     [this](const std::vector<std::string>& files) {
                       return WriteBeforeRestoreCopy(files);
                     });
  });
}

Result<std::string> Tfmfman::WriteBeforeRestoreCopy(
    const std::vector<std::string>& files) {
  repair::SafetyCopyRequest request;
  request.data_dir = data_dir_;
  request.files = files;
  request.when = repair::LocalNow();
  request.purpose = repair::CopyPurpose::kRestore;
  return repair::WriteSafetyCopy(fs_, request);
}

void Tfmfman::SpeedButton3Click() { ui_.CloseMainWindow(); }

void Tfmfman::SpeedButton4Click() {
  RunAction(ui_, [this] {
    if (Table1.Active()) Table1.Close();
    for (int i = 0; engine::TTable* t = fmmain_->TablesInCloseOrder(i); ++i)
      t->SetActive(false);
    const auto list = maintenance::IndexDeletionList(fs_, data_dir_);
    ui_.ShowMessage(maintenance::IndexResetMessage(
        maintenance::DeleteAndConfirm(fs_, list)));
  });
}

repair::LedgerGate Tfmfman::Gate() {
  return repair::LedgerGate{Table1, Apollo1, entered_password_, ui_, fs_};
}

int Tfmfman::DiagnoseFile(const std::string& path) {
  repair::LedgerGate gate = Gate();
  return repair::DiagnoseLedger(fs_, ui_, gate, &repair_prep_, path);
}

void Tfmfman::RebuildAuxTables() {
  data::RebuildAuxTables(fs_, data_dir_, Apollo9);
}

}  // namespace pamiro::app
