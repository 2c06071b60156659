#include "app/main_form.h"

#include "app/action_runner.h"
#include "app/startup.h"
#include "platform/data_dir.h"
#include "repair/diagnose_file.h"

namespace pamiro::app {

Tfmfman::Tfmfman(Ui& ui, platform::FileSystem& fs) : ui_(ui), fs_(fs) {
  ApplyDateConvention(/*century=*/true);
}

void Tfmfman::FormCreate(const std::string& executable_directory) {
  data_dir_ = platform::DataDirFrom(executable_directory);
  if (!FilesAreFree(fs_, data_dir_)) {
    ui_.ShowMessage(kInUseMessage);
    ui_.SetButtonEnabled(Button::kSpeedButton1, false);
    ui_.SetButtonEnabled(Button::kSpeedButton2, false);
  }
}

void Tfmfman::FormShow() {
  if (!ui_.IsButtonEnabled(Button::kSpeedButton1)) ui_.CloseMainWindow();
  entered_password_.clear();
  open_dialog_initial_dir_ = data_dir_ + "/backup";
}

void Tfmfman::SpeedButton1Click() {
  RunAction(ui_, [this] { DiagnoseFile(data_dir_ + "/main.dbf"); });
}

void Tfmfman::SpeedButton2Click() {}

void Tfmfman::SpeedButton3Click() { ui_.CloseMainWindow(); }

void Tfmfman::SpeedButton4Click() {}

int Tfmfman::DiagnoseFile(const std::string& path) {
  repair::DiagnoseContext context{fs_, ui_, nullptr, repair::CurrentLocalYear()};
  return repair::DiagnoseFile(context, path);
}

}  // namespace pamiro::app
