// pamiro-repair: start-up in the tool's order. The application title, then the
// main window (which applies the process-wide settings), its FormCreate
// (DataDir and the in-use check; the tool ends there when it is not in the
// data folder), the hidden data module (its connections bound
// to DataDir, the unzip library loaded), then the message loop, whose first act
// is FormShow.
#include <QApplication>

#include "app/data_module.h"
#include "platform/data_dir.h"
#include "qtui/look.h"
#include "qtui/main_window.h"
#include "ui/messages.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(
      QString::fromUtf8(pamiro::kApplicationTitle));
  QApplication::setApplicationDisplayName(
      QString::fromUtf8(pamiro::kApplicationTitle));
  QApplication::setWindowIcon(pamiro::qtui::ToolIcon());
  pamiro::qtui::InstallKoreanTranslations(app);

  pamiro::qtui::MainWindow window(pamiro::platform::FileSystem::Default());
  window.form().FormCreate(pamiro::platform::ExecutableDirectory());
  // Not the data folder: its message was the only one, and the tool ends.
  if (!window.form().InDataFolder()) return 0;
  pamiro::app::Tfmmain fmmain(window);
  fmmain.FormCreate(window.form().DataDir());
  window.form().SetDataModule(&fmmain);
  window.show();
  return app.exec();
}
