// The main window on the Win32 API: two labels, four buttons and the progress
// bar at the positions the tool has always had. Every button calls one handler
// of the core form (Tfmfman), which talks back through the Ui interface. The
// work of a button runs inside its click; meanwhile the window repaints at the
// progress bar's steps and after each message box, and takes no input.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/ui.h"
#include "winui/gauge_control.h"
#include "winui/paint_pump.h"
#include "winui/win32.h"

namespace pamiro::winui {

// Identifiers of the main window's controls.
enum MainWindowControl : int {
  kLabel1Id = 101,
  kLabel2Id,
  kSpeedButton4Id,
  kSpeedButton1Id,
  kSpeedButton2Id,
  kSpeedButton3Id,
};

class MainWindow : public Ui {
 public:
  // What the window calls: FormShow at its first show, and one handler a
  // button.
  struct Handlers {
    std::function<void()> form_show = nullptr;
    std::function<void()> speed_button1_click = nullptr;
    std::function<void()> speed_button2_click = nullptr;
    std::function<void()> speed_button3_click = nullptr;
    std::function<void()> speed_button4_click = nullptr;
  };

  // Creates the window, hidden, in the centre of the screen. When
  // `quit_on_destroy`, destroying it ends the thread's message loop.
  explicit MainWindow(bool quit_on_destroy = true);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void SetHandlers(Handlers handlers) { handlers_ = std::move(handlers); }
  // Shows the window; the first show runs FormShow. Restoring the window later
  // does not run it again, so it cannot close the window in the middle of work.
  void Show(int show_command = SW_SHOWNORMAL);

  // Ui
  void ShowMessage(const std::string& text) override;
  void ShowErrorBox(const std::string& text) override;
  Gauge& gauge() override { return *gauge1_; }
  void SetCursor(Cursor cursor) override;
  std::optional<std::string> ChooseFile(
      const OpenFileRequest& request) override;
  void SetButtonEnabled(Button button, bool enabled) override;
  bool IsButtonEnabled(Button button) const override;
  void CloseMainWindow() override;
  PasswordDialogOutcome RunPasswordDialog(
      const std::function<bool(const std::string&)>& test) override;

  HWND hwnd() const { return hwnd_; }
  HWND SpeedButton(Button button) const;
  HWND Label1() const { return label1_; }
  HWND Label2() const { return label2_; }
  GaugeControl& Gauge1() { return *gauge1_; }
  HFONT font() const { return font_; }
  // True while a button's work runs.
  bool busy() const { return busy_; }

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void CreateControls();
  void Layout(UINT dpi);
  void RunWork(const std::function<void()>& work);
  HWND BoxOwner() const;

  HWND hwnd_ = nullptr;
  HWND label1_ = nullptr;
  HWND label2_ = nullptr;
  HWND speed_button4_ = nullptr;
  HWND speed_button1_ = nullptr;
  HWND speed_button2_ = nullptr;
  HWND speed_button3_ = nullptr;
  std::unique_ptr<GaugeControl> gauge1_;
  HFONT font_ = nullptr;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  HCURSOR cursor_before_hourglass_ = nullptr;
  bool hourglass_ = false;
  bool shown_ = false;
  bool busy_ = false;
  bool close_pending_ = false;
  bool quit_on_destroy_;
  ThrottledPump pump_;
  Handlers handlers_;
};

}  // namespace pamiro::winui
