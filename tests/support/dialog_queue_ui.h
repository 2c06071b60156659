// A scripted user interface for the zip and restore tests (distinct from the
// general ScriptedUi of tests/support): it records every message and cursor
// change, and answers the open-file dialog from a queue of answers
// (nullopt stands for Cancel).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "support/quiet_gauge.h"
#include "ui/ui.h"

namespace pamiro::testing {

class DialogQueueUi : public Ui {
 public:
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
  }
  void ShowErrorBox(const std::string& text) override {
    error_boxes.push_back(text);
  }
  Gauge& gauge() override { return gauge_; }
  void SetCursor(Cursor cursor) override { cursors.push_back(cursor); }
  std::optional<std::string> ChooseFile(
      const OpenFileRequest& request) override {
    dialogs.push_back(request);
    if (file_answers.empty()) return std::nullopt;
    std::optional<std::string> answer = file_answers.front();
    file_answers.pop_front();
    return answer;
  }
  void SetButtonEnabled(Button, bool) override {}
  bool IsButtonEnabled(Button) const override { return true; }
  void CloseMainWindow() override {}
  PasswordDialogOutcome RunPasswordDialog(
      const std::function<bool(const std::string&)>&) override {
    return {};
  }

  std::vector<std::string> messages;
  std::vector<std::string> error_boxes;
  std::vector<Cursor> cursors;
  std::vector<OpenFileRequest> dialogs;
  std::deque<std::optional<std::string>> file_answers;

 private:
  QuietGauge gauge_;
};

}  // namespace pamiro::testing
