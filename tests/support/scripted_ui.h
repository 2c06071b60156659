// A user interface double for workflow tests: it records every message, error
// box, progress value, cursor change and button state, and answers dialogs from
// a script, so no test ever blocks in a modal window.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/quiet_gauge.h"
#include "ui/ui.h"

namespace pamiro::testing {

// Keeps every progress value it is given, in order.
class RecordingGauge : public QuietGauge {
 public:
  void SetProgress(int64_t progress) override {
    QuietGauge::SetProgress(progress);
    history.push_back(progress);
  }
  std::vector<int64_t> history;
};

class ScriptedUi : public Ui {
 public:
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
  }
  void ShowErrorBox(const std::string& text) override {
    errors.push_back(text);
  }
  Gauge& gauge() override { return gauge_; }
  void SetCursor(Cursor cursor) override { cursors.push_back(cursor); }
  std::optional<std::string> ChooseFile(
      const OpenFileRequest& request) override {
    file_requests.push_back(request);
    if (chosen_files.empty()) return std::nullopt;
    auto next = chosen_files.front();
    chosen_files.pop_front();
    return next;
  }
  void SetButtonEnabled(Button button, bool enabled) override {
    enabled_[button] = enabled;
  }
  bool IsButtonEnabled(Button button) const override {
    auto it = enabled_.find(button);
    return it == enabled_.end() || it->second;
  }
  void CloseMainWindow() override { closed = true; }
  // Each scripted attempt is typed and tested in turn until one passes; the
  // dialog is then confirmed. When the script runs out, the dialog is
  // cancelled.
  PasswordDialogOutcome RunPasswordDialog(
      const std::function<bool(const std::string&)>& test) override {
    ++password_dialogs;
    while (!password_attempts.empty()) {
      std::string attempt = password_attempts.front();
      password_attempts.pop_front();
      if (test(attempt))
        return PasswordDialogOutcome{ModalResult::kOk, attempt};
      messages.push_back("암호가 틀립니다.");
    }
    return PasswordDialogOutcome{ModalResult::kCancel, ""};
  }

  RecordingGauge& recording_gauge() { return gauge_; }

  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::vector<Cursor> cursors;
  std::vector<OpenFileRequest> file_requests;
  std::deque<std::string> chosen_files;
  std::deque<std::string> password_attempts;
  int password_dialogs = 0;
  bool closed = false;

 private:
  RecordingGauge gauge_;
  std::map<Button, bool> enabled_;
};

}  // namespace pamiro::testing
