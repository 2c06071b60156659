// Tfmcrypt2: the dialog that asks for the password of an encrypted ledger. The
// visible OK button (BitBtn3) runs the password test; only a passed test
// presses the hidden default button (BitBtn1), which ends the dialog with OK.
// Enter in the edit box runs the test and types nothing; Enter on a button
// reached with Tab presses that button; Esc, the cancel button and the close
// box end it with cancel.
#pragma once

#include <functional>
#include <string>

#include "ui/ui.h"
#include "winui/win32.h"

namespace pamiro::winui {

class Tfmcrypt2 {
 public:
  // Modal results, numbered as the platform numbers them.
  static constexpr int kModalOk = 1;
  static constexpr int kModalCancel = 2;

  // Identifiers of the controls. BitBtn2 is the dialog's cancel button.
  static constexpr int kEdit1Id = 201;
  static constexpr int kBitBtn1Id = 202;
  static constexpr int kBitBtn2Id = IDCANCEL;
  static constexpr int kLabel1Id = 204;
  static constexpr int kBitBtn3Id = 205;

  // Shows the dialog modally over `owner`, with the Korean input method on in
  // its edit box, until it ends. The typed text is handed back only with OK.
  static PasswordDialogOutcome Run(
      HWND owner, const std::function<bool(const std::string&)>& test);

 private:
  explicit Tfmcrypt2(const std::function<bool(const std::string&)>& test)
      : test_(test) {}
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp,
                                      UINT_PTR id, DWORD_PTR ref);
  void Create(HWND hwnd);
  void FormShow();
  void SpeedButton1Click();  // the password test
  void PressBitBtn1();
  void End(int result);

  const std::function<bool(const std::string&)>& test_;
  HWND hwnd_ = nullptr;
  HWND edit1_ = nullptr;
  HWND bit_btn1_ = nullptr;
  HWND bit_btn2_ = nullptr;
  HWND label1_ = nullptr;
  HWND bit_btn3_ = nullptr;
  HFONT font_ = nullptr;
  bool test_passed_ = false;
  std::wstring accepted_;
};

}  // namespace pamiro::winui
