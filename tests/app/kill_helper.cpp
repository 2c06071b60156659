// Helper process of the kill tests: runs one button of the main window on a
// data directory, headless, and tells the test on standard output where it
// is, so the test can aim its SIGKILL:
//   "started"             just before the button is pressed;
//   "max <n>"             the progress bar gets its maximum (the scan, then
//                         the ledger walk);
//   "message <k>"         the k-th message box (1-based) has been shown;
//   "op <k> <kind> <name>" the k-th change of the file system is about to be
//                         made (remove, create, rename, open for writing);
//   "paused"              the helper stops before op <pause>, for good;
//   "done"                the button's work has ended.
// Usage: app_kill_helper repair|restore|reset <data dir> [archive] [pause op]
// The archive is given for restore only; pause op 0 (the default) never
// pauses.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/data_module.h"
#include "app/main_form.h"
#include "platform/forwarding_file_system.h"
#include "support/scripted_ui.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string BaseName(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Tells every change of the file system before making it, and stops before
// the one the test wants to kill at.
class TracingFileSystem : public pamiro::platform::ForwardingFileSystem {
 public:
  explicit TracingFileSystem(long pause_at) : pause_at_(pause_at) {}
  bool tracing = false;

  pamiro::Result<std::unique_ptr<pamiro::platform::File>> Open(
      const std::string& path, pamiro::platform::Access access,
      pamiro::platform::Share share) override {
    if (access != pamiro::platform::Access::kRead) Before("open-write", path);
    return ForwardingFileSystem::Open(path, access, share);
  }
  pamiro::Result<std::unique_ptr<pamiro::platform::File>> Create(
      const std::string& path) override {
    Before("create", path);
    return ForwardingFileSystem::Create(path);
  }
  pamiro::Result<std::unique_ptr<pamiro::platform::File>> CreateNew(
      const std::string& path) override {
    Before("create-new", path);
    return ForwardingFileSystem::CreateNew(path);
  }
  pamiro::Status RemoveFile(const std::string& path) override {
    Before("remove", path);
    return ForwardingFileSystem::RemoveFile(path);
  }
  pamiro::Status Rename(const std::string& from,
                        const std::string& to) override {
    Before("rename", from + ">" + BaseName(to));
    return ForwardingFileSystem::Rename(from, to);
  }
  pamiro::Status RenameNoReplace(const std::string& from,
                                 const std::string& to) override {
    Before("rename-new", from + ">" + BaseName(to));
    return ForwardingFileSystem::RenameNoReplace(from, to);
  }

 private:
  void Before(const char* kind, const std::string& path) {
    if (!tracing) return;
    ++ops_;
    Say("op " + std::to_string(ops_) + " " + kind + " " + BaseName(path));
    if (ops_ == pause_at_) {
      Say("paused");
      for (;;) pause();
    }
  }

  long pause_at_;
  long ops_ = 0;
};

class TellingGauge : public pamiro::testing::RecordingGauge {
 public:
  void SetMaxValue(int64_t max) override {
    RecordingGauge::SetMaxValue(max);
    Say("max " + std::to_string(max));
  }
};

class TellingUi : public pamiro::testing::ScriptedUi {
 public:
  bool telling = false;
  void ShowMessage(const std::string& text) override {
    ScriptedUi::ShowMessage(text);
    if (telling) Say("message " + std::to_string(++shown_));
  }
  pamiro::Gauge& gauge() override { return gauge_; }

 private:
  TellingGauge gauge_;
  int shown_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s repair|restore|reset <data dir> [archive] "
                 "[pause op]\n",
                 argv[0]);
    return 2;
  }
  const std::string action = argv[1];
  const std::string dir = argv[2];
  int next = 3;
  std::string archive;
  if (action == "restore") {
    if (argc <= next) return 2;
    archive = argv[next++];
  }
  const long pause_at = argc > next ? std::strtol(argv[next], nullptr, 10) : 0;

  TracingFileSystem fs(pause_at);
  TellingUi ui;
  pamiro::app::Tfmfman form(ui, fs);
  form.FormCreate(dir + "/");
  pamiro::app::Tfmmain module(ui, fs);
  module.FormCreate(form.DataDir());
  form.SetDataModule(&module);
  form.FormShow();
  if (!archive.empty()) ui.chosen_files.push_back(archive);

  ui.messages.clear();
  ui.telling = true;
  fs.tracing = true;
  Say("started");
  if (action == "repair") {
    form.SpeedButton1Click();
  } else if (action == "restore") {
    form.SpeedButton2Click();
  } else if (action == "reset") {
    form.SpeedButton4Click();
  } else {
    return 2;
  }
  for (const std::string& e : ui.errors)
    std::fprintf(stderr, "%s\n", e.c_str());
  Say("done");
  return ui.errors.empty() ? 0 : 1;
}
