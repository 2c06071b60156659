// The real main window, offscreen: its controls, captions and geometry, the
// progress bar's immediate repaint, the message boxes with Korean buttons, and
// start-up refusing to run while the ledger is held.
#include "qtui/main_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>

#include "app/data_module.h"
#include "qtui/gauge_widget.h"
#include "qtui/look.h"
#include "support/temp_dir.h"
#include "walked_ledger.h"

namespace pamiro::qtui {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Answers the next modal message box: records its caption, text, icon and the
// text of its button, then presses the button.
struct BoxSeen {
  QString title, text, button;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
};

void AnswerNextBox(std::vector<BoxSeen>* seen) {
  QTimer::singleShot(0, [seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      AnswerNextBox(seen);  // not shown yet
      return;
    }
    BoxSeen s{box->windowTitle(), box->text(), box->buttons().value(0)->text(),
              box->icon(), box->textFormat()};
    seen->push_back(s);
    box->buttons().value(0)->click();
  });
}

void LayOutDataDir(const TempDir& dir) {
  for (const char* name : {"main.dbf", "cont.dbf", "tong.dbf"})
    WriteFile(dir.File(name), "x");
}

TEST(MainWindow, ControlsCaptionsAndGeometry) {
  TempDir dir;
  LayOutDataDir(dir);
  MainWindow w(platform::FileSystem::Default());
  w.form().FormCreate(dir.path() + "/");
  w.show();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("PamiroV2 - 파일 진단치료"));
  EXPECT_EQ(w.size(), QSize(264, 244));
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(w.windowIcon().isNull());
  EXPECT_EQ(w.font().families().value(0), QStringLiteral("굴림체"));
  EXPECT_EQ(w.font().pixelSize(), 12);

  struct Expected {
    Button button;
    QString caption;
    QRect geometry;
  } buttons[] = {
      {Button::kResetIndexes, QStringLiteral("인덱스 재생성"),
       QRect(68, 100, 121, 25)},
      {Button::kRepair, QStringLiteral("파일 진단 치료"),
       QRect(68, 132, 121, 25)},
      {Button::kRestore, QStringLiteral("백업 파일 재생"),
       QRect(68, 164, 121, 25)},
      {Button::kClose, QStringLiteral("닫   기"), QRect(68, 204, 121, 25)},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.caption.toStdString());
    EXPECT_EQ(w.SpeedButton(b.button)->text(), b.caption);
    EXPECT_EQ(w.SpeedButton(b.button)->geometry(), b.geometry);
    EXPECT_TRUE(w.SpeedButton(b.button)->isEnabled());
  }
  EXPECT_EQ(w.Label1()->geometry(), QRect(28, 8, 216, 36));
  EXPECT_EQ(
      w.Label1()->text(),
      QStringLiteral(
          "사용중인 금전내역 파일 자체에 잘못된\n자료가 기록되었을 때에는 "
          "Pamiro가\n비정상적으로 작동합니다."));
  EXPECT_EQ(w.Label2()->geometry(), QRect(28, 52, 204, 24));
  EXPECT_EQ(w.Label2()->text(),
            QStringLiteral("아래에서 적절한 처리 작업을 실행하\n십시오."));
  EXPECT_EQ(w.Gauge1()->geometry(), QRect(0, 242, 264, 2));
  EXPECT_EQ(w.form().EnteredPassword(), "");
  EXPECT_EQ(w.form().OpenDialogInitialDir(), dir.path() + "/backup");
  EXPECT_EQ(w.form().DataDir(), dir.path());
}

TEST(MainWindow, GaugeRepaintsAtOnceOnlyWhenItsRedPartChanges) {
  MainWindow w(platform::FileSystem::Default());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  GaugeWidget* g = w.Gauge1();
  g->SetMaxValue(264 * 10);
  int before = g->paint_count();
  g->SetProgress(5);  // less than a pixel: nothing to repaint
  EXPECT_EQ(g->paint_count(), before);
  g->SetProgress(2640 / 2);  // no event loop runs, yet the bar is painted now
  EXPECT_GT(g->paint_count(), before);
  EXPECT_EQ(g->FilledWidth(), 132);
  g->SetProgress(g->MaxValue());
  EXPECT_EQ(g->FilledWidth(), 264);
}

TEST(MainWindow, MessageBoxesHaveTheTitleAndAKoreanOkButton) {
  MainWindow w(platform::FileSystem::Default());
  std::vector<BoxSeen> seen;
  AnswerNextBox(&seen);
  w.ShowMessage("첫 줄\r둘째 줄");
  AnswerNextBox(&seen);
  w.ShowErrorBox("Cannot open file /x/main.dbf.");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].title, QStringLiteral("PamiroV2 치료"));
  EXPECT_EQ(seen[0].text, QStringLiteral("첫 줄\n둘째 줄"));
  EXPECT_EQ(seen[0].button, QStringLiteral("확인"));
  EXPECT_EQ(seen[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen[1].icon, QMessageBox::Critical);
  EXPECT_EQ(seen[1].button, QStringLiteral("확인"));
  // A path that looks like markup is shown as it is.
  AnswerNextBox(&seen);
  w.ShowMessage("/home/<b>kim</b>/main.dbf 파일은 이상없습니다. ");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].format, Qt::PlainText);
  EXPECT_EQ(seen[1].format, Qt::PlainText);
  EXPECT_EQ(seen[2].text,
            QStringLiteral("/home/<b>kim</b>/main.dbf 파일은 이상없습니다. "));
}

TEST(MainWindow, HeldLedgerRefusesOnceAndClosesWhenShown) {
  TempDir dir;
  LayOutDataDir(dir);
  int fd = open(dir.File("main.dbf").c_str(), O_RDONLY);  // another holder
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  close(fd);  // only the child holds it now
  MainWindow w(platform::FileSystem::Default());
  std::vector<BoxSeen> seen;
  AnswerNextBox(&seen);
  w.form().FormCreate(dir.path() + "/");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(
      seen[0].text,
      QStringLiteral(
          "먼저 PamiroV2 를 종료하신 후에\n치료 프로그램을 실행하십시오."));
  EXPECT_FALSE(w.SpeedButton(Button::kRepair)->isEnabled());
  EXPECT_FALSE(w.SpeedButton(Button::kRestore)->isEnabled());
  EXPECT_TRUE(w.SpeedButton(Button::kClose)->isEnabled());
  EXPECT_TRUE(w.SpeedButton(Button::kResetIndexes)->isEnabled());
  w.show();
  QApplication::processEvents();
  EXPECT_FALSE(w.isVisible());
}

// Only the first show runs FormShow: a window restored from the task bar while
// a repair has its button disabled stays open.
TEST(MainWindow, ShowingAgainDoesNotCloseTheWindow) {
  TempDir dir;
  LayOutDataDir(dir);
  MainWindow w(platform::FileSystem::Default());
  w.form().FormCreate(dir.path() + "/");
  w.show();
  QApplication::processEvents();
  ASSERT_TRUE(w.isVisible());
  w.SetButtonEnabled(Button::kRepair, false);  // as during a repair
  w.showMinimized();
  QApplication::processEvents();
  w.hide();
  w.showNormal();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
}

// A missing tong.dbf is not a held one: the tool starts, so that the repair
// can create it again and the restore put it back.
TEST(MainWindow, MissingTongStartsTheTool) {
  TempDir dir;
  WriteFile(dir.File("main.dbf"), "x");
  WriteFile(dir.File("cont.dbf"), "x");
  MainWindow w(platform::FileSystem::Default());
  std::vector<QString> boxes;  // any box is answered, so that none can hang
  QTimer answerer;
  answerer.setInterval(0);
  QObject::connect(&answerer, &QTimer::timeout, [&boxes] {
    if (auto* box =
            qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes.push_back(box->text());
      box->buttons().value(0)->click();
    }
  });
  answerer.start();
  w.form().FormCreate(dir.path() + "/");
  answerer.stop();
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(w.SpeedButton(Button::kRepair)->isEnabled());
  EXPECT_TRUE(w.SpeedButton(Button::kRestore)->isEnabled());
}

// A repair through the window keeps it up to date: after OK on "이어서
// 부속파일을 재생성합니다." the ledger walk delivers the window's events (a
// timer fires while the bar is part full), no message box is on screen then,
// and input during the work is dropped: a click on 인덱스 재생성 in the middle
// of the walk starts nothing, and the repair ends with its three boxes.
TEST(MainWindow, RepairDeliversEventsDuringTheWalkAndDropsInput) {
  TempDir dir;
  testing::WriteWalkedLedger(dir);
  MainWindow w(platform::FileSystem::Default());
  w.form().FormCreate(dir.path() + "/");

  std::vector<QString> boxes;
  bool walking = false;  // OK pressed on the second box
  struct Probe {
    bool taken = false;
    int64_t progress = 0, max = 0;
    int visible_boxes = -1;
    bool busy = false;
  } probe;
  QTimer answerer;
  answerer.setInterval(0);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    if (auto* box =
            qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes.push_back(box->text());
      walking = box->text().startsWith(QStringLiteral("이어서"));
      box->buttons().value(0)->click();
      return;
    }
    GaugeWidget* g = w.Gauge1();
    if (!walking || probe.taken || g->Progress() == 0 ||
        g->Progress() >= g->MaxValue())
      return;
    probe.taken = true;
    probe.progress = g->Progress();
    probe.max = g->MaxValue();
    probe.busy = w.busy();
    probe.visible_boxes = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(top) && top->isVisible())
        ++probe.visible_boxes;
    QTest::mouseClick(w.SpeedButton(Button::kResetIndexes), Qt::LeftButton);
  });
  answerer.start();
  // The module's start-up may have a box of its own (no unzip library here).
  std::unique_ptr<app::Tfmmain> module;
  ASSERT_NO_FATAL_FAILURE(testing::ShowWithDataModule(w, &module));
  boxes.clear();
  w.SpeedButton(Button::kRepair)->click();
  answerer.stop();

  ASSERT_TRUE(probe.taken) << "no event was delivered during the ledger walk";
  EXPECT_GT(probe.progress, 0);
  EXPECT_LT(probe.progress, probe.max);
  EXPECT_EQ(probe.visible_boxes, 0);
  EXPECT_TRUE(probe.busy);
  ASSERT_EQ(boxes.size(),
            3u);  // the scan's, "이어서 …", the closing one: no index reset ran
  EXPECT_TRUE(boxes[2].startsWith(QStringLiteral("부속 파일 재생성 완료.")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("main.cdx")));
  EXPECT_FALSE(w.busy());
  EXPECT_TRUE(w.IsButtonEnabled(Button::kRepair));
}

}  // namespace
}  // namespace pamiro::qtui
