#include "qtui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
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
#include "ui/window_texts.h"

namespace pamiro::qtui {
namespace {

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

constexpr int kEventIntervalMs = 50;

QPushButton* MakeButton(QWidget* parent, const char* caption, int top) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setGeometry(68, top, 121, 25);
  b->setFocusPolicy(Qt::NoFocus);  // speed buttons take no focus
  return b;
}

}  // namespace

MainWindow::MainWindow(platform::FileSystem& fs) {
  setWindowTitle(QString::fromUtf8(kMainWindowCaption));
  setWindowIcon(ToolIcon());
  // A fixed single border with only the system menu: no minimise, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(WindowFont());
  setFixedSize(264, 244);

  label1_ = new QLabel(this);
  label1_->setGeometry(28, 8, 216, 36);
  label1_->setText(DisplayText(kMainLabel1Text));
  label2_ = new QLabel(this);
  label2_->setGeometry(28, 52, 204, 24);
  label2_->setText(DisplayText(kMainLabel2Text));
  for (QLabel* l : {label1_, label2_})
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  speed_button4_ = MakeButton(this, kResetIndexesCaption, 100);
  speed_button1_ = MakeButton(this, kRepairCaption, 132);
  speed_button2_ = MakeButton(this, kRestoreCaption, 164);
  speed_button3_ = MakeButton(this, kCloseCaption, 204);

  gauge1_ = new GaugeWidget(this);
  gauge1_->setGeometry(0, 242, 264, 2);

  form_ = std::make_unique<app::Tfmfman>(*this, fs);
  connect(speed_button1_, &QPushButton::clicked, this,
          [this] { RunHandler(&app::Tfmfman::SpeedButton1Click); });
  connect(speed_button2_, &QPushButton::clicked, this,
          [this] { RunHandler(&app::Tfmfman::SpeedButton2Click); });
  connect(speed_button3_, &QPushButton::clicked, this,
          [this] { RunHandler(&app::Tfmfman::SpeedButton3Click); });
  connect(speed_button4_, &QPushButton::clicked, this,
          [this] { RunHandler(&app::Tfmfman::SpeedButton4Click); });
  gauge1_->SetOnStep([this] { KeepResponsive(); });
  since_events_.start();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

MainWindow::~MainWindow() {
  if (busy_ > 0) qApp->removeEventFilter(this);
}

class MainWindow::ModalScope {
 public:
  explicit ModalScope(MainWindow* w) : w_(w) {
    if (w_->busy()) {
      // Input queued during the work reaches the filter now and is dropped,
      // not the box about to open.
      QCoreApplication::processEvents();
    }
    ++w_->modal_;
  }
  ~ModalScope() {
    --w_->modal_;
    // The box has closed: its window leaves the screen and what it covered
    // is painted again now, not when the work ends.
    if (w_->busy_ > 0) w_->KeepResponsive(/*now=*/true);
  }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  MainWindow* w_;
};

void MainWindow::RunHandler(void (app::Tfmfman::*handler)()) {
  if (busy_++ == 0) qApp->installEventFilter(this);
  struct Done {
    MainWindow* w;
    ~Done() {
      if (--w->busy_ == 0) qApp->removeEventFilter(w);
    }
  } done{this};
  ((*form_).*handler)();
}

void MainWindow::KeepResponsive(bool now) {
  if (busy_ == 0 || modal_ > 0) return;
  if (!now && since_events_.elapsed() < kEventIntervalMs) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  since_events_.restart();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (busy() && IsUserInput(event->type()))
    return true;  // the window takes no input while work runs
  return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (busy_ > 0 && event->spontaneous()) {
    event->ignore();  // the user's close while a handler runs: the window stays
    return;
  }
  QWidget::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  form_->FormShow();
}

void MainWindow::ShowMessage(const std::string& text) {
  ModalScope modal(this);
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle),
                  DisplayText(text), QMessageBox::Ok,
                  isVisible() ? this : nullptr);
  box.setTextFormat(Qt::PlainText);  // a path is text, whatever it looks like
  box.exec();
}

void MainWindow::ShowErrorBox(const std::string& text) {
  ModalScope modal(this);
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
  ModalScope modal(this);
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
  QPushButton* const buttons[] = {speed_button1_, speed_button2_,
                                  speed_button3_, speed_button4_};
  return buttons[SpeedButtonNumber(button) - 1];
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
  ModalScope modal(this);
  Tfmcrypt2 dialog(this, test);
  dialog.exec();
  PasswordDialogOutcome outcome;
  outcome.modal_result = dialog.modal_result() == Tfmcrypt2::kModalOk
                             ? ModalResult::kOk
                             : ModalResult::kCancel;
  if (outcome.modal_result == ModalResult::kOk)
    outcome.text = dialog.Edit1()->text().toStdString();
  dialog.Edit1()->clear();
  return outcome;
}

}  // namespace pamiro::qtui
