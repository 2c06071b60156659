// The password dialog driven for real, offscreen: layout and captions, typing,
// Enter running the test without typing anything, a wrong password keeping the
// dialog open with its text, OK only after a passed test, Esc and the close
// box.
#include "qtui/password_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "qtui/look.h"

namespace pamiro::qtui {
namespace {

// Presses OK on every message box that appears, and remembers their texts.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box =
              qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text());
        box->buttons().value(0)->click();
      }
    });
    timer_.start();
  }
  std::vector<QString> texts;

 private:
  QTimer timer_;
};

// Types text of any script, one key event a character, as an input method
// delivers committed Korean syllables.
void TypeText(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

// Runs `steps` on the dialog once it is shown modally, then returns its result.
int RunDialog(Tfmcrypt2& dialog, std::function<void(Tfmcrypt2&)> steps) {
  QTimer::singleShot(0, [&dialog, steps] {
    if (!QTest::qWaitForWindowActive(&dialog))
      (void)QTest::qWaitForWindowExposed(&dialog);  // the steps check it
    steps(dialog);
  });
  dialog.exec();
  return dialog.modal_result();
}

TEST(PasswordDialog, LayoutCaptionsAndTabOrder) {
  Tfmcrypt2 d(nullptr, [](const std::string&) { return false; });
  EXPECT_EQ(d.windowTitle(), QStringLiteral("암호화된 파일"));
  EXPECT_EQ(d.size(), QSize(245, 180));
  EXPECT_EQ(d.Edit1()->geometry(), QRect(42, 96, 161, 20));
  EXPECT_EQ(d.Edit1()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.BitBtn3()->geometry(), QRect(43, 140, 75, 25));
  EXPECT_EQ(d.BitBtn3()->text(), QStringLiteral("확인"));
  EXPECT_EQ(d.BitBtn2()->geometry(), QRect(128, 140, 75, 25));
  EXPECT_EQ(d.BitBtn2()->text(), QStringLiteral("취소"));
  EXPECT_EQ(d.BitBtn1()->geometry(), QRect(9, 172, 75, 25));
  EXPECT_TRUE(d.BitBtn1()->isDefault());
  EXPECT_TRUE(d.BitBtn1()->isHidden());
  EXPECT_EQ(d.Label1()->geometry(), QRect(12, 8, 222, 60));
  EXPECT_TRUE(d.Label1()->text().startsWith(
      QStringLiteral("암호를 아래 입력란에 입력하시고,\n")));
  // Tab order: Edit1, BitBtn1, BitBtn2, BitBtn3.
  const std::vector<QWidget*> tab_stops = {d.Edit1(), d.BitBtn1(), d.BitBtn2(),
                                           d.BitBtn3()};
  std::vector<QWidget*> chain;
  QWidget* w = d.Edit1();
  do {
    if (std::find(tab_stops.begin(), tab_stops.end(), w) != tab_stops.end())
      chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != d.Edit1());
  EXPECT_EQ(chain, tab_stops);
}

TEST(PasswordDialog, WrongThenRightPasswordWithEnter) {
  std::vector<std::string> tested;
  Tfmcrypt2 d(nullptr, [&tested](const std::string& text) {
    tested.push_back(text);
    return text == "가계부비번";
  });
  BoxAnswerer boxes;
  QString text_after_wrong;
  int result = RunDialog(d, [&](Tfmcrypt2& dlg) {
    TypeText(dlg.Edit1(), QStringLiteral("wrong"));
    QTest::keyClick(dlg.Edit1(), Qt::Key_Return);
    text_after_wrong = dlg.Edit1()->text();
    dlg.Edit1()->clear();
    TypeText(dlg.Edit1(), QStringLiteral("가계부비번"));
    QTest::keyClick(dlg.Edit1(), Qt::Key_Enter);
  });
  EXPECT_EQ(result, Tfmcrypt2::kModalOk);
  EXPECT_EQ(tested, (std::vector<std::string>{"wrong", "가계부비번"}));
  EXPECT_EQ(text_after_wrong,
            QStringLiteral("wrong"));  // kept, nothing typed by Enter
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], QStringLiteral("암호가 틀립니다."));
}

TEST(PasswordDialog, OkButtonRunsTheTestAndAnErrorCountsAsWrong) {
  int calls = 0;
  Tfmcrypt2 d(nullptr, [&calls](const std::string&) -> bool {
    if (++calls == 1) throw std::runtime_error("engine failure");
    return true;
  });
  BoxAnswerer boxes;
  int result = RunDialog(d, [](Tfmcrypt2& dlg) {
    dlg.BitBtn3()->click();  // raises: counts as a wrong password
    dlg.BitBtn3()->click();  // passes
  });
  EXPECT_EQ(result, Tfmcrypt2::kModalOk);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(boxes.texts.size(), 1u);
}

// Enter on a button reached with Tab presses that button: on the test button it
// runs the test (a right password ends the dialog), on the cancel button it
// cancels. It never ends the dialog with OK by itself.
TEST(PasswordDialog, EnterOnAButtonReachedWithTabPressesIt) {
  std::vector<std::string> tested;
  Tfmcrypt2 ok(nullptr, [&tested](const std::string& t) {
    tested.push_back(t);
    return t == "right";
  });
  BoxAnswerer boxes;
  int result = RunDialog(ok, [](Tfmcrypt2& dlg) {
    TypeText(dlg.Edit1(), QStringLiteral("wrong"));
    dlg.BitBtn3()->setFocus();
    QTest::keyClick(dlg.BitBtn3(), Qt::Key_Return);  // wrong: the dialog stays
    dlg.Edit1()->clear();
    TypeText(dlg.Edit1(), QStringLiteral("right"));
    dlg.BitBtn3()->setFocus();
    QTest::keyClick(dlg.BitBtn3(), Qt::Key_Enter);
  });
  EXPECT_EQ(result, Tfmcrypt2::kModalOk);
  EXPECT_EQ(tested, (std::vector<std::string>{"wrong", "right"}));
  EXPECT_EQ(boxes.texts.size(), 1u);

  bool ran = false;
  Tfmcrypt2 cancel(nullptr, [&ran](const std::string&) { return ran = true; });
  EXPECT_EQ(RunDialog(cancel,
                      [](Tfmcrypt2& dlg) {
                        dlg.BitBtn2()->setFocus();
                        QTest::keyClick(dlg.BitBtn2(), Qt::Key_Return);
                      }),
            Tfmcrypt2::kModalCancel);
  EXPECT_FALSE(ran);
}

TEST(PasswordDialog, EscCancelAndCloseBoxEndWithCancel) {
  struct Way {
    const char* label;
    std::function<void(Tfmcrypt2&)> act;
  } ways[] = {
      {"Esc", [](Tfmcrypt2& d) { QTest::keyClick(d.Edit1(), Qt::Key_Escape); }},
      {"cancel button", [](Tfmcrypt2& d) { d.BitBtn2()->click(); }},
      {"close box", [](Tfmcrypt2& d) { d.close(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.label);
    bool tested = false;
    Tfmcrypt2 d(nullptr,
                [&tested](const std::string&) { return tested = true; });
    EXPECT_EQ(RunDialog(d, way.act), Tfmcrypt2::kModalCancel);
    EXPECT_FALSE(tested);
  }
}

TEST(PasswordDialog, ShowingEmptiesTheBoxAndFocusesIt) {
  Tfmcrypt2 d(nullptr, [](const std::string&) { return false; });
  d.Edit1()->setText("left over");
  RunDialog(d, [](Tfmcrypt2& dlg) {
    EXPECT_TRUE(dlg.Edit1()->text().isEmpty());
    EXPECT_TRUE(dlg.Edit1()->hasFocus());
    dlg.BitBtn2()->click();
  });
}

}  // namespace
}  // namespace pamiro::qtui
