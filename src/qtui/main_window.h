// The main window's widgets: two labels, four buttons and the progress bar at
// the positions the tool has always had. Every button calls one handler of the
// core form (Tfmfman) and the core talks back through the Ui interface.
//
// A handler runs to its end on this thread, and the window takes no input
// while it runs: user input (mouse, keys, wheel, touch) that arrives then is
// dropped, and closing the window is refused. The window still keeps up:
// at the gauge's steps (at most every 50 ms) and right after a message box
// or dialog closes, paint and window-system events are delivered, so a
// closed box leaves the screen at once, the bar and the window repaint, and
// the desktop never finds the window hung. Message boxes and dialogs take
// input as always.
#pragma once

#include <QElapsedTimer>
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
  std::optional<std::string> ChooseFile(
      const OpenFileRequest& request) override;
  void SetButtonEnabled(Button button, bool enabled) override;
  bool IsButtonEnabled(Button button) const override;
  void CloseMainWindow() override;
  PasswordDialogOutcome RunPasswordDialog(
      const std::function<bool(const std::string&)>& test) override;

  QPushButton* SpeedButton(Button button) const;
  QLabel* Label1() const { return label1_; }
  QLabel* Label2() const { return label2_; }
  GaugeWidget* Gauge1() const { return gauge1_; }
  // True while a button's handler runs, outside its modal boxes and dialogs.
  bool busy() const { return busy_ > 0 && modal_ == 0; }
  // Delivers paint and window-system events, never user input; at most every
  // 50 ms unless `now`.
  void KeepResponsive(bool now = false);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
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
  // Runs a button's handler with the window busy.
  void RunHandler(void (app::Tfmfman::*handler)());
  // Around a modal box or dialog shown while busy: input that arrived during
  // the work is dropped before the box can take it, and once it is closed
  // the screen is brought up to date.
  class ModalScope;

  bool hourglass_ = false;
  bool shown_ = false;
  int busy_ = 0;
  int modal_ = 0;
  QElapsedTimer since_events_;
  std::unique_ptr<app::Tfmfman> form_;
};

}  // namespace pamiro::qtui
