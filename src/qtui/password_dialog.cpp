#include "qtui/password_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "qtui/look.h"
#include "ui/messages.h"
#include "ui/window_texts.h"

namespace pamiro::qtui {

Tfmcrypt2::Tfmcrypt2(QWidget* parent,
                     std::function<bool(const std::string&)> test)
    : QDialog(parent), test_(std::move(test)) {
  setWindowTitle(QString::fromUtf8(kPasswordDialogCaption));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFont(WindowFont());
  setFixedSize(245, 180);

  // Created in tab order: Edit1, BitBtn1, BitBtn2, BitBtn3.
  edit1_ = new QLineEdit(this);
  edit1_->setGeometry(42, 96, 161, 20);
  edit1_->setEchoMode(QLineEdit::Password);
  edit1_->setStyleSheet(
      QStringLiteral("lineedit-password-character: 42;"));  // '*'
  edit1_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  edit1_->installEventFilter(this);

  bit_btn1_ = new QPushButton(QString::fromUtf8(kOkCaption), this);
  bit_btn1_->setGeometry(9, 172, 75, 25);
  bit_btn1_->setDefault(true);
  bit_btn1_->setVisible(false);
  connect(bit_btn1_, &QPushButton::clicked, this, [this] {
    modal_result_ = kModalOk;
    done(kModalOk);
  });

  bit_btn2_ = new QPushButton(QString::fromUtf8(kCancelCaption), this);
  bit_btn2_->setGeometry(128, 140, 75, 25);
  connect(bit_btn2_, &QPushButton::clicked, this, &Tfmcrypt2::reject);

  label1_ = new QLabel(this);
  label1_->setGeometry(12, 8, 222, 60);
  label1_->setText(DisplayText(kPasswordLabel1Text));
  label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  bit_btn3_ = new QPushButton(QString::fromUtf8(kOkCaption), this);
  bit_btn3_->setGeometry(43, 140, 75, 25);
  connect(bit_btn3_, &QPushButton::clicked, this,
          &Tfmcrypt2::SpeedButton1Click);

  // Enter must never press the hidden OK button by itself: only the test may
  // end the dialog with OK. Enter on a button reached with Tab presses that
  // button, as the platform's buttons do.
  for (QPushButton* b : {bit_btn2_, bit_btn3_}) {
    b->setAutoDefault(false);
    b->installEventFilter(this);
  }
  setTabOrder(edit1_, bit_btn1_);
  setTabOrder(bit_btn1_, bit_btn2_);
  setTabOrder(bit_btn2_, bit_btn3_);
}

void Tfmcrypt2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  edit1_->clear();
  edit1_->setFocus();
}

bool Tfmcrypt2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit1_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      SpeedButton1Click();
      return true;  // nothing is typed
    }
  }
  if ((watched == bit_btn2_ || watched == bit_btn3_) &&
      event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      static_cast<QPushButton*>(watched)->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Tfmcrypt2::reject() {
  modal_result_ = kModalCancel;
  done(kModalCancel);
}

void Tfmcrypt2::SpeedButton1Click() {
  bool accepted = false;
  try {
    accepted = test_(edit1_->text().toStdString());
  } catch (...) {
    accepted = false;
  }
  if (accepted) {
    bit_btn1_->click();
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle),
                  QString::fromUtf8(kWrongPassword), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace pamiro::qtui
