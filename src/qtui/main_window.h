// The main window's widgets: two labels, four buttons and the progress bar at
// the positions the tool has always had. Every button calls one handler of the
// core form (Tfmfman) and the core talks back through the Ui interface.
#pragma once

#include <QWidget>
#include <memory>

#include "app/main_form.h"
#include "ui/ui.h"

class QLabel;
class QPushButton;

namespace pamiro::qtui {

class GaugeWidget;

class MainWindow : public QWidget, public Ui {
  Q_OBJECT

 public:
  explicit MainWindow(platform::FileSystem& fs);
  ~MainWindow() override;

  app::Tfmfman& form() { return *form_; }

  // Ui
  void ShowMessage(const std::string& text) override;
  void ShowErrorBox(const std::string& text) override;
  Gauge& gauge() override;
  void SetCursor(Cursor cursor) override;
  std::optional<std::string> ChooseFile(const OpenFileRequest& request) override;
  void SetButtonEnabled(Button button, bool enabled) override;
  bool IsButtonEnabled(Button button) const override;
  void CloseMainWindow() override;
  PasswordDialogOutcome RunPasswordDialog(
      const std::function<bool(const std::string&)>& test) override;

  QPushButton* SpeedButton(Button button) const;
  QLabel* Label1() const { return label1_; }
  QLabel* Label2() const { return label2_; }
  GaugeWidget* Gauge1() const { return gauge1_; }

 protected:
  // FormShow, at the first show only: restoring the window from the task bar
  // shows it again, and must not close it in the middle of a repair.
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* label1_;
  QLabel* label2_;
  QPushButton* speed_button4_;
  QPushButton* speed_button1_;
  QPushButton* speed_button2_;
  QPushButton* speed_button3_;
  GaugeWidget* gauge1_;
  bool hourglass_ = false;
  bool shown_ = false;
  std::unique_ptr<app::Tfmfman> form_;
};

}  // namespace pamiro::qtui
