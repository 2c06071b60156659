#include "qtui/main_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "qtui/gauge_widget.h"
#include "qtui/look.h"
#include "qtui/password_dialog.h"
#include "ui/messages.h"

namespace pamiro::qtui {
namespace {

QPushButton* MakeButton(QWidget* parent, const char* caption, int top) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setGeometry(68, top, 121, 25);
  b->setFocusPolicy(Qt::NoFocus);  // speed buttons take no focus
  return b;
}

}  // namespace

MainWindow::MainWindow(platform::FileSystem& fs) {
  setWindowTitle(QStringLiteral("PamiroV2 - 파일 진단치료"));
  setWindowIcon(ToolIcon());
  // A fixed single border with only the system menu: no minimise, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(WindowFont());
  setFixedSize(264, 244);

  label1_ = new QLabel(this);
  label1_->setGeometry(28, 8, 216, 36);
  label1_->setText(
      DisplayText("사용중인 금전내역 파일 자체에 잘못된\r\n자료가 기록되었을 "
                  "때에는 Pamiro가\r\n"
                  "비정상적으로 작동합니다."));
  label2_ = new QLabel(this);
  label2_->setGeometry(28, 52, 204, 24);
  label2_->setText(
      DisplayText("아래에서 적절한 처리 작업을 실행하\r\n십시오."));
  for (QLabel* l : {label1_, label2_})
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  speed_button4_ = MakeButton(this, "인덱스 재생성", 100);
  speed_button1_ = MakeButton(this, "파일 진단 치료", 132);
  speed_button2_ = MakeButton(this, "백업 파일 재생", 164);
  speed_button3_ = MakeButton(this, "닫   기", 204);

  gauge1_ = new GaugeWidget(this);
  gauge1_->setGeometry(0, 242, 264, 2);

  form_ = std::make_unique<app::Tfmfman>(*this, fs);
  connect(speed_button1_, &QPushButton::clicked, this,
          [this] { form_->SpeedButton1Click(); });
  connect(speed_button2_, &QPushButton::clicked, this,
          [this] { form_->SpeedButton2Click(); });
  connect(speed_button3_, &QPushButton::clicked, this,
          [this] { form_->SpeedButton3Click(); });
  connect(speed_button4_, &QPushButton::clicked, this,
          [this] { form_->SpeedButton4Click(); });

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

MainWindow::~MainWindow() = default;

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  form_->FormShow();
}

void MainWindow::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle),
                  DisplayText(text), QMessageBox::Ok,
                  isVisible() ? this : nullptr);
  box.setTextFormat(Qt::PlainText);  // a path is text, whatever it looks like
  box.exec();
}

void MainWindow::ShowErrorBox(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                  DisplayText(text), QMessageBox::Ok,
                  isVisible() ? this : nullptr);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

Gauge& MainWindow::gauge() { return *gauge1_; }

void MainWindow::SetCursor(Cursor cursor) {
  if (cursor == Cursor::kHourGlass && !hourglass_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hourglass_ = true;
  } else if (cursor == Cursor::kDefault && hourglass_) {
    QApplication::restoreOverrideCursor();
    hourglass_ = false;
  }
}

std::optional<std::string> MainWindow::ChooseFile(
    const OpenFileRequest& request) {
  // "ZIP 파일|*.zip" becomes "ZIP 파일 (*.zip)".
  QString filter = QString::fromStdString(request.filter);
  int bar = filter.indexOf('|');
  if (bar >= 0) filter = filter.left(bar) + " (" + filter.mid(bar + 1) + ")";
  QFileDialog dialog(this, QString::fromStdString(request.title),
                     QString::fromStdString(request.initial_dir), filter);
  dialog.setFileMode(request.file_must_exist ? QFileDialog::ExistingFile
                                             : QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

QPushButton* MainWindow::SpeedButton(Button button) const {
  switch (button) {
    case Button::kSpeedButton1:
      return speed_button1_;
    case Button::kSpeedButton2:
      return speed_button2_;
    case Button::kSpeedButton3:
      return speed_button3_;
    case Button::kSpeedButton4:
      return speed_button4_;
  }
  return speed_button1_;
}

void MainWindow::SetButtonEnabled(Button button, bool enabled) {
  QPushButton* b = SpeedButton(button);
  b->setEnabled(enabled);
  if (b->isVisible()) b->repaint();  // no event loop runs during the work
}

bool MainWindow::IsButtonEnabled(Button button) const {
  return SpeedButton(button)->isEnabled();
}

void MainWindow::CloseMainWindow() {
  // Closing from inside the show event is deferred until the event has
  // returned.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

PasswordDialogOutcome MainWindow::RunPasswordDialog(
    const std::function<bool(const std::string&)>& test) {
  Tfmcrypt2 dialog(this, test);
  dialog.exec();
  PasswordDialogOutcome outcome;
  outcome.modal_result = dialog.modal_result();
  if (outcome.modal_result == Tfmcrypt2::kModalOk)
    outcome.text = dialog.Edit1()->text().toStdString();
  dialog.Edit1()->clear();
  return outcome;
}

}  // namespace pamiro::qtui
