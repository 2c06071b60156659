// The password dialog driven through its messages: layout, captions, tab order,
// the masked box with the Korean input method on; Enter running the test
// without typing anything; a wrong password keeping the dialog open with its
// text; OK only after a passed test; Enter on a button reached with Tab; Esc,
// the cancel button and the close box.
#include "winui/password_dialog.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "winui/look.h"
#include "winui/main_window.h"
#include "winui/modal_script.h"
#include "winui/wide_text.h"

namespace pamiro::winui {
namespace {

using testing::FindDialog;
using testing::ModalScript;
using testing::PostKey;
using testing::PostText;

constexpr wchar_t kTitle[] = L"암호화된 파일";

HWND Dialog() { return FindDialog(kTitle); }
HWND Control(int id) { return GetDlgItem(Dialog(), id); }

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right &&
         a.bottom == b.bottom;
}

RECT At(UINT dpi, int left, int top, int w, int h) {
  return RECT{Scale(left, dpi), Scale(top, dpi),
              Scale(left, dpi) + Scale(w, dpi),
              Scale(top, dpi) + Scale(h, dpi)};
}

// A script that starts once the dialog is shown.
struct DialogScript : ModalScript {
  explicit DialogScript(std::vector<Step> steps)
      : ModalScript(std::move(steps), [] { return Dialog() != nullptr; }) {}
};

TEST(WinPasswordDialog, LayoutCaptionsTabOrderAndKoreanInput) {
  MainWindow owner(false);
  owner.Show();
  bool checked = false;
  DialogScript script(
      {[&] {
         HWND d = Dialog();
         ASSERT_NE(d, nullptr);
         const UINT dpi = WindowDpi(d);
         checked = true;
         RECT client;
         GetClientRect(d, &client);
         EXPECT_EQ(client.right, Scale(245, dpi));
         EXPECT_EQ(client.bottom, Scale(180, dpi));
         EXPECT_EQ(GetWindow(d, GW_OWNER), owner.hwnd());
         EXPECT_FALSE(IsWindowEnabled(owner.hwnd()));  // modal
         EXPECT_NE(GetWindowLongPtrW(d, GWL_STYLE) & WS_SYSMENU,
                   0);  // a close box

         HWND edit = Control(Tfmcrypt2::kEdit1Id);
         EXPECT_TRUE(SameRect(ChildRect(edit), At(dpi, 42, 96, 161, 20)));
         EXPECT_NE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_PASSWORD, 0);
         EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), L'*');
         EXPECT_EQ(WindowText(edit), L"");
         EXPECT_EQ(GetFocus(), edit);

         struct Expected {
           int id;
           const wchar_t* caption;
           RECT place;
           bool visible;
         } buttons[] = {
             {Tfmcrypt2::kBitBtn3Id, L"확인", At(dpi, 43, 140, 75, 25), true},
             {Tfmcrypt2::kBitBtn2Id, L"취소", At(dpi, 128, 140, 75, 25), true},
             {Tfmcrypt2::kBitBtn1Id, L"확인", At(dpi, 9, 172, 75, 25), false},
         };
         for (const auto& b : buttons) {
           SCOPED_TRACE(b.id);
           HWND h = Control(b.id);
           EXPECT_EQ(WindowText(h), b.caption);
           EXPECT_TRUE(SameRect(ChildRect(h), b.place));
           EXPECT_EQ(IsWindowVisible(h) != FALSE, b.visible);
         }
         // The hidden OK button is the default one.
         EXPECT_EQ(LOWORD(SendMessageW(d, DM_GETDEFID, 0, 0)),
                   Tfmcrypt2::kBitBtn1Id);

         HWND label = Control(Tfmcrypt2::kLabel1Id);
         EXPECT_EQ(
             WindowText(label),
             L"암호를 아래 입력란에 입력하시고,\r\n오른쪽 [암호확인]단추를 "
             L"클릭하십시오.\r\n\r\n암호가 맞으면 아래의 [확인]단추를 "
             L"\r\n클릭할 수 "
             L"있습니다.");
         const RECT lr = ChildRect(label);
         EXPECT_EQ(lr.left, Scale(12, dpi));
         EXPECT_EQ(lr.top, Scale(8, dpi));
         EXPECT_GE(lr.right - lr.left, Scale(222, dpi));
         EXPECT_LE(lr.bottom,
                   ChildRect(edit).top);  // the whole text, above the box

         // Tab order Edit1, BitBtn1 (hidden, so passed over), BitBtn2, BitBtn3.
         std::vector<int> created;
         for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
           created.push_back(GetDlgCtrlID(c));
         EXPECT_EQ(created, (std::vector<int>{
                                Tfmcrypt2::kEdit1Id, Tfmcrypt2::kBitBtn1Id,
                                Tfmcrypt2::kBitBtn2Id, Tfmcrypt2::kLabel1Id,
                                Tfmcrypt2::kBitBtn3Id}));
         std::vector<int> tabbing;
         HWND at = edit;
         for (int i = 0; i < 3; ++i) {
           at = GetNextDlgTabItem(d, at, FALSE);
           tabbing.push_back(GetDlgCtrlID(at));
         }
         EXPECT_EQ(tabbing, (std::vector<int>{Tfmcrypt2::kBitBtn2Id,
                                              Tfmcrypt2::kBitBtn3Id,
                                              Tfmcrypt2::kEdit1Id}));

         // The Korean input method is on, in Hangul mode.
         HIMC imc = ImmGetContext(edit);
         ASSERT_NE(imc, nullptr);
         EXPECT_TRUE(ImmGetOpenStatus(imc));
         DWORD conversion = 0, sentence = 0;
         EXPECT_TRUE(ImmGetConversionStatus(imc, &conversion, &sentence));
         EXPECT_NE(conversion & IME_CMODE_HANGUL, 0u);
         ImmReleaseContext(edit, imc);
       },
       [] { PostMessageW(Dialog(), WM_COMMAND, IDCANCEL, 0); }});
  const PasswordDialogOutcome outcome =
      owner.RunPasswordDialog([](const std::string&) { return true; });
  EXPECT_TRUE(checked);
  EXPECT_EQ(outcome.modal_result, ModalResult::kCancel);
  EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
}

TEST(WinPasswordDialog, WrongThenRightPasswordWithEnter) {
  std::vector<std::string> tested;
  std::wstring text_after_wrong;
  DialogScript script({
      [] {
        PostText(Control(Tfmcrypt2::kEdit1Id), L"wrong");
        PostKey(VK_RETURN);
      },
      [&] {
        text_after_wrong = WindowText(Control(Tfmcrypt2::kEdit1Id));
        SetWindowTextW(Control(Tfmcrypt2::kEdit1Id), L"");
        PostText(Control(Tfmcrypt2::kEdit1Id), L"가계부비번");
        PostKey(VK_RETURN);
      },
  });
  const PasswordDialogOutcome outcome =
      Tfmcrypt2::Run(nullptr, [&](const std::string& text) {
        tested.push_back(text);
        return text == "가계부비번";
      });
  EXPECT_EQ(outcome.modal_result, ModalResult::kOk);
  EXPECT_EQ(outcome.text, "가계부비번");
  EXPECT_EQ(tested, (std::vector<std::string>{"wrong", "가계부비번"}));
  EXPECT_EQ(text_after_wrong, L"wrong");  // kept, and Enter typed nothing
  ASSERT_EQ(script.boxes().size(), 1u);
  EXPECT_EQ(script.boxes()[0].text, L"암호가 틀립니다.");
  EXPECT_EQ(script.boxes()[0].title, L"PamiroV2 치료");
  EXPECT_EQ(script.pending(), 0u);
}

TEST(WinPasswordDialog, OkButtonRunsTheTestAndAnErrorCountsAsWrong) {
  int calls = 0;
  DialogScript script({[] {
    SendMessageW(Control(Tfmcrypt2::kBitBtn3Id), BM_CLICK, 0,
                 0);  // raises: wrong
    SendMessageW(Control(Tfmcrypt2::kBitBtn3Id), BM_CLICK, 0, 0);  // passes
  }});
  const PasswordDialogOutcome outcome =
      Tfmcrypt2::Run(nullptr, [&calls](const std::string&) -> bool {
        if (++calls == 1) throw std::runtime_error("engine failure");
        return true;
      });
  EXPECT_EQ(outcome.modal_result, ModalResult::kOk);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(script.boxes().size(), 1u);
}

// The dialog manager's own Enter (with the focus on no button that wants it)
// would press the default button; it must not end the dialog without a test.
TEST(WinPasswordDialog, TheHiddenOkButtonIsPressedOnlyByTheTest) {
  bool tested = false;
  DialogScript script(
      {[] {
         HWND d = Dialog();
         SendMessageW(d, WM_COMMAND,
                      MAKEWPARAM(Tfmcrypt2::kBitBtn1Id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(Control(Tfmcrypt2::kBitBtn1Id)));
         SendMessageW(d, WM_COMMAND, IDOK, 0);
       },
       [] { PostMessageW(Dialog(), WM_COMMAND, IDCANCEL, 0); }});
  const PasswordDialogOutcome outcome = Tfmcrypt2::Run(
      nullptr, [&](const std::string&) { return tested = true; });
  EXPECT_EQ(outcome.modal_result, ModalResult::kCancel);
  EXPECT_FALSE(tested);
}

// Tab from the box reaches the cancel button, then the test button. Enter on
// the test button runs the test (a wrong password keeps the dialog), Enter on
// the cancel button cancels; neither ends the dialog with OK by itself.
TEST(WinPasswordDialog, EnterOnAButtonReachedWithTabPressesIt) {
  std::vector<std::string> tested;
  int focus_after_tabs = 0;
  DialogScript script({
      [] {
        PostText(Control(Tfmcrypt2::kEdit1Id), L"wrong");
        PostKey(VK_TAB);
      },
      [] { PostKey(VK_TAB); },
      [&] {
        focus_after_tabs = GetDlgCtrlID(GetFocus());
        PostKey(VK_RETURN);  // wrong: the dialog stays
      },
      [] {
        SetWindowTextW(Control(Tfmcrypt2::kEdit1Id), L"right");
        PostKey(VK_RETURN);
      },
  });
  const PasswordDialogOutcome ok =
      Tfmcrypt2::Run(nullptr, [&](const std::string& t) {
        tested.push_back(t);
        return t == "right";
      });
  EXPECT_EQ(ok.modal_result, ModalResult::kOk);
  EXPECT_EQ(ok.text, "right");
  EXPECT_EQ(focus_after_tabs, Tfmcrypt2::kBitBtn3Id);
  EXPECT_EQ(tested, (std::vector<std::string>{"wrong", "right"}));
  EXPECT_EQ(script.boxes().size(), 1u);

  bool ran = false;
  DialogScript cancel_script(
      {[] { PostKey(VK_TAB); }, [] { PostKey(VK_RETURN); }});
  const PasswordDialogOutcome cancel = Tfmcrypt2::Run(
      nullptr, [&ran](const std::string&) { return ran = true; });
  EXPECT_EQ(cancel.modal_result, ModalResult::kCancel);
  EXPECT_FALSE(ran);
}

TEST(WinPasswordDialog, EscCancelAndCloseBoxEndWithCancel) {
  struct Way {
    const char* label;
    ModalScript::Step act;
  } ways[] = {
      {"Esc", [] { PostKey(VK_ESCAPE); }},
      {"cancel button",
       [] { SendMessageW(Control(Tfmcrypt2::kBitBtn2Id), BM_CLICK, 0, 0); }},
      {"close box", [] { PostMessageW(Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.label);
    bool tested = false;
    DialogScript script(
        {[] { PostText(Control(Tfmcrypt2::kEdit1Id), L"secret"); }, way.act});
    const PasswordDialogOutcome outcome = Tfmcrypt2::Run(
        nullptr, [&tested](const std::string&) { return tested = true; });
    EXPECT_EQ(outcome.modal_result, ModalResult::kCancel);
    EXPECT_EQ(outcome.text, "");
    EXPECT_FALSE(tested);
  }
}

}  // namespace
}  // namespace pamiro::winui
