// Tfmcrypt2: the dialog that asks for the password of an encrypted ledger. The
// visible OK button runs the password test; only a passed test presses the
// hidden default button, which ends the dialog with OK.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pamiro::qtui {

class Tfmcrypt2 : public QDialog {
  Q_OBJECT

 public:
  // Modal results, numbered as the platform numbers them.
  static constexpr int kModalOk = 1;
  static constexpr int kModalCancel = 2;

  Tfmcrypt2(QWidget* parent, std::function<bool(const std::string&)> test);

  QLineEdit* Edit1() const { return edit1_; }
  QPushButton* BitBtn1() const { return bit_btn1_; }
  QPushButton* BitBtn2() const { return bit_btn2_; }
  QPushButton* BitBtn3() const { return bit_btn3_; }
  QLabel* Label1() const { return label1_; }

  // How the dialog ended: kModalOk or kModalCancel.
  int modal_result() const { return modal_result_; }

 protected:
  void showEvent(QShowEvent* event) override;                  // FormShow
  bool eventFilter(QObject* watched, QEvent* event) override;  // Edit1KeyPress
  void reject() override;  // Esc, the close box and BitBtn2

 private slots:
  void SpeedButton1Click();  // the password test

 private:
  std::function<bool(const std::string&)> test_;
  QLineEdit* edit1_;
  QPushButton* bit_btn1_;
  QPushButton* bit_btn2_;
  QLabel* label1_;
  QPushButton* bit_btn3_;
  int modal_result_ = kModalCancel;
};

}  // namespace pamiro::qtui
