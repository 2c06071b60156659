#include "winui/password_dialog.h"

#include <algorithm>
#include <vector>

#include "common/secret_wipe.h"
#include "ui/messages.h"
#include "ui/window_texts.h"
#include "winui/look.h"
#include "winui/wide_text.h"

namespace pamiro::winui {
namespace {

constexpr DWORD kStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr int kClientWidth = 245;
constexpr int kClientHeight = 180;
constexpr UINT_PTR kSubclassId = 1;

// An empty dialog template: the controls are made in WM_INITDIALOG at their
// pixel positions, which dialog units cannot express.
std::vector<WORD> EmptyTemplate() {
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  auto* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
  d->style = kStyle;
  d->cdit = 0;
  d->cx = 100;
  d->cy = 60;
  t.push_back(0);  // no menu
  t.push_back(0);  // the standard dialog class
  for (const wchar_t c : Widen(kPasswordDialogCaption)) t.push_back(WORD(c));
  t.push_back(0);
  return t;
}

HWND MakeChild(HWND parent, const wchar_t* cls, const std::wstring& text,
               DWORD style, DWORD ex_style, int id) {
  return CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | style, 0, 0, 0,
                         0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

// Switches the Korean input method on in `edit`. A password edit box has the
// input method taken off by default; the password may hold Hangul, so the
// box gets the default input context back.
void OpenHangulInput(HWND edit) {
  ImmAssociateContextEx(edit, nullptr, IACE_DEFAULT);
  HIMC imc = ImmGetContext(edit);
  if (!imc) return;
  ImmSetOpenStatus(imc, TRUE);
  DWORD conversion = 0, sentence = 0;
  ImmGetConversionStatus(imc, &conversion, &sentence);
  ImmSetConversionStatus(imc, IME_CMODE_HANGUL | IME_CMODE_NATIVE, sentence);
  ImmReleaseContext(edit, imc);
}

void Wipe(std::wstring& s) {
  WipeBytes(s.data(), s.size() * sizeof(wchar_t));
  s.clear();
}

void Wipe(std::string& s) { WipeSecret(s); }

}  // namespace

PasswordDialogOutcome Tfmcrypt2::Run(
    HWND owner, const std::function<bool(const std::string&)>& test) {
  Tfmcrypt2 dialog(test);
  const std::vector<WORD> tmpl = EmptyTemplate();
  const INT_PTR result = DialogBoxIndirectParamW(
      GetModuleHandleW(nullptr),
      reinterpret_cast<const DLGTEMPLATE*>(tmpl.data()), owner,
      &Tfmcrypt2::DialogProc, reinterpret_cast<LPARAM>(&dialog));
  PasswordDialogOutcome outcome;
  outcome.modal_result = result == kModalOk && dialog.test_passed_
                             ? ModalResult::kOk
                             : ModalResult::kCancel;
  if (outcome.modal_result == ModalResult::kOk)
    outcome.text = Narrow(dialog.accepted_);
  Wipe(dialog.accepted_);
  return outcome;
}

void Tfmcrypt2::Create(HWND hwnd) {
  hwnd_ = hwnd;
  const UINT dpi = WindowDpi(hwnd);
  auto s = [dpi](int v) { return Scale(v, dpi); };
  const RECT frame =
      WindowRectForClient(s(kClientWidth), s(kClientHeight),
                          DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                          DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
  SetWindowPos(hwnd, nullptr, 0, 0, frame.right, frame.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CentreOnScreen(hwnd);

  // Created in tab order: Edit1, BitBtn1, BitBtn2, (Label1), BitBtn3.
  edit1_ = MakeChild(
      hwnd, L"EDIT", L"",
      WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL | ES_LEFT,
      WS_EX_CLIENTEDGE, kEdit1Id);
  SendMessageW(edit1_, EM_SETPASSWORDCHAR, L'*', 0);
  bit_btn1_ = MakeChild(hwnd, L"BUTTON", Widen(kOkCaption),
                        WS_TABSTOP | BS_DEFPUSHBUTTON, 0, kBitBtn1Id);
  bit_btn2_ = MakeChild(hwnd, L"BUTTON", Widen(kCancelCaption),
                        WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, kBitBtn2Id);
  label1_ = MakeChild(hwnd, L"STATIC", Widen(kPasswordLabel1Text),
                      WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, kLabel1Id);
  bit_btn3_ = MakeChild(hwnd, L"BUTTON", Widen(kOkCaption),
                        WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, kBitBtn3Id);
  SendMessageW(hwnd, DM_SETDEFID, kBitBtn1Id, 0);

  font_ = CreateWindowFont(dpi);
  ApplyFont(hwnd, font_);
  const SIZE text = MeasureText(hwnd, font_, Widen(kPasswordLabel1Text));
  MoveWindow(label1_, s(12), s(8), std::max<int>(s(222), text.cx),
             std::max<int>(s(60), text.cy), FALSE);
  MoveWindow(edit1_, s(42), s(96), s(161), s(20), FALSE);
  MoveWindow(bit_btn3_, s(43), s(140), s(75), s(25), FALSE);
  MoveWindow(bit_btn2_, s(128), s(140), s(75), s(25), FALSE);
  MoveWindow(bit_btn1_, s(9), s(172), s(75), s(25), FALSE);

  for (HWND control : {edit1_, bit_btn2_, bit_btn3_})
    SetWindowSubclass(control, &Tfmcrypt2::ControlProc, kSubclassId,
                      reinterpret_cast<DWORD_PTR>(this));
}

void Tfmcrypt2::FormShow() {
  SetWindowTextW(edit1_, L"");
  SetFocus(edit1_);
  OpenHangulInput(edit1_);
}

void Tfmcrypt2::SpeedButton1Click() {
  const std::wstring typed = WindowText(edit1_);
  std::string text = Narrow(typed);
  bool accepted = false;
  try {
    accepted = test_(text);
  } catch (...) {
    accepted = false;  // an error during the test counts as a wrong password
  }
  Wipe(text);
  if (accepted) {
    accepted_ = typed;
    PressBitBtn1();
    return;
  }
  // The box gives the focus back to where it was; the typed text stays.
  MessageBoxW(hwnd_, Widen(kWrongPassword).c_str(),
              Widen(kApplicationTitle).c_str(), MB_OK);
}

void Tfmcrypt2::PressBitBtn1() {
  test_passed_ = true;
  End(kModalOk);
}

void Tfmcrypt2::End(int result) {
  SetWindowTextW(edit1_, L"");
  EndDialog(hwnd_, result);
}

INT_PTR CALLBACK Tfmcrypt2::DialogProc(HWND hwnd, UINT msg, WPARAM wp,
                                       LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* self = reinterpret_cast<Tfmcrypt2*>(lp);
    SetWindowLongPtrW(hwnd, DWLP_USER, lp);
    self->Create(hwnd);
    self->FormShow();
    return FALSE;  // the focus is set
  }
  auto* self = reinterpret_cast<Tfmcrypt2*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!self) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kBitBtn3Id:
          if (HIWORD(wp) == BN_CLICKED) self->SpeedButton1Click();
          return TRUE;
        case kBitBtn1Id:
          // The hidden default button: only a passed test ends the dialog
          // with OK, never the dialog manager's Enter.
          return TRUE;
        case IDOK:
          return TRUE;
        case IDCANCEL:  // BitBtn2, Esc
          self->End(kModalCancel);
          return TRUE;
      }
      break;
    case WM_CLOSE:  // the close box
      self->End(kModalCancel);
      return TRUE;
    case WM_DESTROY:
      for (HWND control : {self->edit1_, self->bit_btn2_, self->bit_btn3_})
        RemoveWindowSubclass(control, &Tfmcrypt2::ControlProc, kSubclassId);
      if (self->font_) DeleteObject(self->font_);
      self->font_ = nullptr;
      return FALSE;
  }
  return FALSE;
}

// Enter reaches Edit1 and the two visible buttons instead of the dialog
// manager: in Edit1 it runs the test and is not typed; on a button it presses
// that button.
LRESULT CALLBACK Tfmcrypt2::ControlProc(HWND hwnd, UINT msg, WPARAM wp,
                                        LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  auto* self = reinterpret_cast<Tfmcrypt2*>(ref);
  switch (msg) {
    case WM_GETDLGCODE: {
      const auto* m = reinterpret_cast<const MSG*>(lp);
      if (m && (m->message == WM_KEYDOWN || m->message == WM_CHAR) &&
          (m->wParam == VK_RETURN || m->wParam == L'\r'))
        return DefSubclassProc(hwnd, msg, wp, lp) | DLGC_WANTALLKEYS;
      break;
    }
    case WM_KEYDOWN:
      if (wp == VK_RETURN) {
        if (hwnd == self->edit1_)
          self->SpeedButton1Click();
        else
          SendMessageW(GetParent(hwnd), WM_COMMAND,
                       MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED),
                       reinterpret_cast<LPARAM>(hwnd));
        return 0;
      }
      break;
    case WM_CHAR:
      if (wp == L'\r' || wp == L'\n') return 0;  // nothing is typed
      break;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace pamiro::winui
