// The entry point of the widget tests: a Qt application, headless unless a
// platform is asked for (the test list is read at build time), with Qt's Korean
// catalogue so standard buttons read as users see them.
#include <gtest/gtest.h>

#include <QApplication>

#include "qtui/look.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  pamiro::qtui::InstallKoreanTranslations(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
