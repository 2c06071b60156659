// What the core asks of the user interface: message boxes, the error box, the
// progress bar, the screen cursor, the open-file dialog, the buttons of the
// main window and the password dialog. The Qt window implements it; tests use a
// scripted double. Every text is UTF-8; "\r" breaks the lines of a message box.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pamiro {

// The main window's progress bar.
class Gauge {
 public:
  virtual ~Gauge() = default;
  virtual void SetMaxValue(int64_t max) = 0;
  virtual void SetProgress(int64_t progress) = 0;
  virtual int64_t MaxValue() const = 0;
  virtual int64_t Progress() const = 0;
};

enum class Cursor { kDefault, kHourGlass };

// The main window's buttons, by what they do: "파일 진단 치료", "백업 파일
// 재생", "닫   기" and "인덱스 재생성".
enum class Button { kRepair, kRestore, kClose, kResetIndexes };

// The number of the main window's speed button that does `button` (the form's
// SpeedButton1Click to SpeedButton4Click): 1 to 4 in the order above.
inline int SpeedButtonNumber(Button button) {
  switch (button) {
    case Button::kRepair:
      return 1;
    case Button::kRestore:
      return 2;
    case Button::kClose:
      return 3;
    case Button::kResetIndexes:
      return 4;
  }
  return 1;
}

struct OpenFileRequest {
  std::string title;
  std::string filter;  // "ZIP 파일|*.zip": description, '|', pattern
  std::string initial_dir;
  bool file_must_exist = true;
};

// How the password dialog ended, and the text typed into it when it ended with
// OK.
enum class ModalResult { kOk = 1, kCancel = 2 };

struct PasswordDialogOutcome {
  // kOk only after a passed test.
  ModalResult modal_result = ModalResult::kCancel;
  std::string text;  // UTF-8; empty unless modal_result is kOk
};

class Ui {
 public:
  virtual ~Ui() = default;

  // The plain message box: the application title as caption, one OK button;
  // returns when the user has pressed OK.
  virtual void ShowMessage(const std::string& text) = 0;
  // The default error box: stop icon, one OK button, the text exactly as given.
  virtual void ShowErrorBox(const std::string& text) = 0;

  virtual Gauge& gauge() = 0;
  virtual void SetCursor(Cursor cursor) = 0;

  // The open-file dialog; nullopt when the user cancels.
  virtual std::optional<std::string> ChooseFile(
      const OpenFileRequest& request) = 0;

  virtual void SetButtonEnabled(Button button, bool enabled) = 0;
  virtual bool IsButtonEnabled(Button button) const = 0;
  virtual void CloseMainWindow() = 0;

  // Shows the password dialog modally. `test` runs the password test on the
  // typed text and answers whether it passed; the dialog shows its own
  // "wrong password" message when it did not, and stays open.
  virtual PasswordDialogOutcome RunPasswordDialog(
      const std::function<bool(const std::string& text)>& test) = 0;
};

// The hourglass for as long as it lives, then the default cursor again, also
// when an error ends the work early.
class WaitCursor {
 public:
  explicit WaitCursor(Ui& ui) : ui_(ui) { ui_.SetCursor(Cursor::kHourGlass); }
  ~WaitCursor() { ui_.SetCursor(Cursor::kDefault); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  Ui& ui_;
};

}  // namespace pamiro
