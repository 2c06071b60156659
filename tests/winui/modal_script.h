// Drives modal windows from inside their own message loops, as a user would:
// a thread timer runs one scripted step a tick, and answers every message box
// that appears with OK after recording what it showed. A script still running
// after 30 seconds fails the test and cancels the thread's dialogs, so a
// dialog that does not end never hangs the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "winui/win32.h"

namespace pamiro::winui::testing {

struct BoxSeen {
  std::wstring title;
  std::wstring text;
  std::wstring button;   // the caption of its one button
  HICON icon = nullptr;  // the icon it shows, null for none
  HWND owner = nullptr;
  bool owner_enabled = true;  // whether its owner took input while it was up
  int button_count = 0;
};

// The visible window of this thread of the standard dialog class with `title`;
// null when there is none.
HWND FindDialog(const std::wstring& title);
// The visible message box of this thread, if any.
HWND FindMessageBox();
// The file-name box of an open-file dialog: an edit inside the name combo
// box or on its own; null when there is none.
HWND FileNameBox(HWND dialog);

class ModalScript {
 public:
  using Step = std::function<void()>;

  // Starts ticking at once. Steps run in order, one a tick, each only while
  // no message box is open, and the first only once `ready` is true (a modal
  // dialog shows itself when its loop first finds nothing to do).
  explicit ModalScript(std::vector<Step> steps = {},
                       std::function<bool()> ready = nullptr);
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  // Steps still to run.
  size_t pending() const { return steps_.size() - next_; }
  const std::vector<BoxSeen>& boxes() const { return boxes_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  void OnTick();

  std::vector<Step> steps_;
  std::function<bool()> ready_;
  size_t next_ = 0;
  bool in_step_ = false;
  HWND answered_ = nullptr;
  std::vector<BoxSeen> boxes_;
  UINT_PTR timer_ = 0;
  uint64_t deadline_ = 0;
};

// Types `text` into `control` as committed characters, as the keyboard or
// the input method delivers them.
void PostText(HWND control, const std::wstring& text);
// Posts one key press to the control that has the focus.
void PostKey(UINT virtual_key);
// Dispatches every message waiting for this thread.
void DrainMessages();

}  // namespace pamiro::winui::testing
