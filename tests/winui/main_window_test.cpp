// The Win32 main window driven through its messages: captions, geometry, font
// and icon; buttons calling their handlers; FormShow at the first show only;
// closing; message boxes; the hourglass; and the work inside a click, which
// repaints the window at the bar's steps without taking input.
#include "winui/main_window.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "winui/look.h"
#include "winui/modal_script.h"
#include "winui/wide_text.h"

namespace pamiro::winui {
namespace {

using testing::DrainMessages;
using testing::ModalScript;

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right &&
         a.bottom == b.bottom;
}

std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right - r.left) + " x " +
         std::to_string(r.bottom - r.top) + ")";
}

// A rectangle given in pixels at 96 DPI, at `dpi`.
RECT At(UINT dpi, int left, int top, int w, int h) {
  return RECT{Scale(left, dpi), Scale(top, dpi),
              Scale(left, dpi) + Scale(w, dpi),
              Scale(top, dpi) + Scale(h, dpi)};
}

bool IsKorean() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_KOREAN;
}

// A window whose handlers count their calls.
struct CountingWindow {
  MainWindow window{/*quit_on_destroy=*/false};
  std::map<std::string, int> calls;
  CountingWindow() {
    window.SetHandlers({
        .form_show = [this] { ++calls["FormShow"]; },
        .speed_button1_click = [this] { ++calls["SpeedButton1Click"]; },
        .speed_button2_click = [this] { ++calls["SpeedButton2Click"]; },
        .speed_button3_click = [this] { ++calls["SpeedButton3Click"]; },
        .speed_button4_click = [this] { ++calls["SpeedButton4Click"]; },
    });
  }
};

TEST(WinMainWindow, ControlsCaptionsGeometryFontAndIcon) {
  CountingWindow w;
  w.window.Show();
  HWND hwnd = w.window.hwnd();
  ASSERT_TRUE(IsWindow(hwnd));
  const UINT dpi = WindowDpi(hwnd);

  EXPECT_EQ(WindowText(hwnd), L"PamiroV2 - 파일 진단치료");
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, Scale(264, dpi));
  EXPECT_EQ(client.bottom, Scale(244, dpi));
  // A fixed single border with only the system menu.
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0), 0);

  // In the centre of the work area.
  RECT frame, area;
  GetWindowRect(hwnd, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  area = monitor.rcWork;
  EXPECT_NEAR((frame.left + frame.right) / 2, (area.left + area.right) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, (area.top + area.bottom) / 2, 1);

  struct Expected {
    Button button;
    const wchar_t* caption;
    RECT place;
  } buttons[] = {
      {Button::kResetIndexes, L"인덱스 재생성", At(dpi, 68, 100, 121, 25)},
      {Button::kRepair, L"파일 진단 치료", At(dpi, 68, 132, 121, 25)},
      {Button::kRestore, L"백업 파일 재생", At(dpi, 68, 164, 121, 25)},
      {Button::kClose, L"닫   기", At(dpi, 68, 204, 121, 25)},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(Narrow(b.caption));
    HWND button = w.window.SpeedButton(b.button);
    EXPECT_EQ(WindowText(button), b.caption);
    EXPECT_TRUE(ChildRect(button) == b.place) << Describe(ChildRect(button));
    EXPECT_TRUE(w.window.IsButtonEnabled(b.button));
  }
  EXPECT_TRUE(ChildRect(w.window.Gauge1().hwnd()) == At(dpi, 0, 242, 264, 2))
      << Describe(ChildRect(w.window.Gauge1().hwnd()));
  EXPECT_EQ(w.calls["FormShow"], 1);
}

// The labels stand where the tool has them and never cut their text: with a
// taller system font they grow, and the second moves below the first, still
// above the first button.
TEST(WinMainWindow, LabelsShowTheirWholeTextInTheSystemFont) {
  CountingWindow w;
  w.window.Show();
  HWND hwnd = w.window.hwnd();
  const UINT dpi = WindowDpi(hwnd);
  struct Expected {
    HWND label;
    const wchar_t* text;
    RECT least;
  } labels[] = {
      {w.window.Label1(),
       L"사용중인 금전내역 파일 자체에 잘못된\r\n자료가 기록되었을 때에는 "
       L"Pamiro가\r\n"
       L"비정상적으로 작동합니다.",
       At(dpi, 28, 8, 216, 36)},
      {w.window.Label2(), L"아래에서 적절한 처리 작업을 실행하\r\n십시오.",
       At(dpi, 28, 52, 204, 24)},
  };
  for (const auto& l : labels) {
    SCOPED_TRACE(Narrow(l.text));
    EXPECT_EQ(WindowText(l.label), l.text);
    const RECT r = ChildRect(l.label);
    EXPECT_EQ(r.left, l.least.left);
    EXPECT_GE(r.top, l.least.top);
    EXPECT_GE(r.right - r.left, l.least.right - l.least.left);
    EXPECT_GE(r.bottom - r.top, l.least.bottom - l.least.top);
    const SIZE need = MeasureText(hwnd, w.window.font(), l.text);
    EXPECT_GE(r.right - r.left, need.cx);
    EXPECT_GE(r.bottom - r.top, need.cy);
  }
  EXPECT_EQ(ChildRect(w.window.Label1()).top, Scale(8, dpi));
  EXPECT_LE(ChildRect(w.window.Label1()).bottom,
            ChildRect(w.window.Label2()).top);
  EXPECT_LE(ChildRect(w.window.Label2()).bottom,
            ChildRect(w.window.SpeedButton(Button::kResetIndexes)).top);
  EXPECT_LE(ChildRect(w.window.Label1()).right, Scale(264, dpi));
}

// Every control shows the system's message font, whatever its name here.
TEST(WinMainWindow, EveryControlUsesTheSystemMessageFont) {
  CountingWindow w;
  HWND hwnd = w.window.hwnd();
  const LOGFONTW expected = MessageLogFont(WindowDpi(hwnd));
  LOGFONTW used{};
  ASSERT_NE(GetObjectW(w.window.font(), sizeof(used), &used), 0);
  EXPECT_EQ(std::wstring(used.lfFaceName), std::wstring(expected.lfFaceName));
  EXPECT_EQ(used.lfHeight, expected.lfHeight);
  int controls = 0;
  for (HWND c = GetWindow(hwnd, GW_CHILD); c;
       c = GetWindow(c, GW_HWNDNEXT), ++controls) {
    if (c == w.window.Gauge1().hwnd()) continue;  // shows no text
    SCOPED_TRACE(Narrow(WindowText(c)));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)),
              w.window.font());
  }
  EXPECT_EQ(controls, 7);
}

TEST(WinMainWindow, EachButtonCallsItsHandler) {
  CountingWindow w;
  w.window.Show();
  const std::pair<Button, const char*> table[] = {
      {Button::kResetIndexes, "SpeedButton4Click"},
      {Button::kRepair, "SpeedButton1Click"},
      {Button::kRestore, "SpeedButton2Click"},
      {Button::kClose, "SpeedButton3Click"},
  };
  for (const auto& [button, handler] : table) {
    SCOPED_TRACE(handler);
    const auto before = w.calls;
    SendMessageW(w.window.SpeedButton(button), BM_CLICK, 0, 0);
    DrainMessages();
    EXPECT_EQ(w.calls[handler],
              before.count(handler) ? before.at(handler) + 1 : 1);
    int total = 0, total_before = 0;
    for (const auto& [k, v] : w.calls) total += v;
    for (const auto& [k, v] : before) total_before += v;
    EXPECT_EQ(total, total_before + 1);  // that handler and no other
  }
  // Speed buttons keep no focus.
  EXPECT_EQ(GetFocus(), w.window.hwnd());
}

// Restoring the window does not run FormShow again: after a failed in-use
// check it closes the window, which must never happen in the middle of work.
TEST(WinMainWindow, FormShowRunsAtTheFirstShowOnly) {
  CountingWindow w;
  EXPECT_EQ(w.calls["FormShow"], 0);
  w.window.Show();
  w.window.SetButtonEnabled(Button::kRepair,
                            false);  // as during a repair
  ShowWindow(w.window.hwnd(), SW_MINIMIZE);
  DrainMessages();
  w.window.Show(SW_RESTORE);
  w.window.Show();
  DrainMessages();
  EXPECT_EQ(w.calls["FormShow"], 1);
  EXPECT_TRUE(IsWindowVisible(w.window.hwnd()));
  EXPECT_FALSE(w.window.IsButtonEnabled(Button::kRepair));
}

// A close asked for by FormShow happens once the show is over; one asked for
// by a button's work happens once the work is over; the close box closes an
// idle window.
TEST(WinMainWindow, ClosingWaitsForTheShowAndTheWork) {
  {
    MainWindow w(false);
    w.SetHandlers({.form_show = [&w] { w.CloseMainWindow(); }});
    w.Show();
    EXPECT_TRUE(IsWindow(w.hwnd()));  // not from inside the show
    DrainMessages();
    EXPECT_EQ(w.hwnd(), nullptr);
  }
  {
    MainWindow w(false);
    bool alive_after_close_request = false;
    w.SetHandlers({.speed_button3_click = [&w, &alive_after_close_request] {
      w.CloseMainWindow();
      testing::DrainMessages();  // as a message box would
      alive_after_close_request = IsWindow(w.hwnd()) != FALSE;
    }});
    w.Show();
    SendMessageW(w.SpeedButton(Button::kClose), BM_CLICK, 0, 0);
    EXPECT_TRUE(alive_after_close_request);
    EXPECT_EQ(w.hwnd(), nullptr);
  }
  {
    MainWindow w(false);
    w.Show();
    SendMessageW(w.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(w.hwnd(), nullptr);
  }
}

// While a button's work runs, the window repaints at the bar's steps, answers
// what is sent to it, and takes no input: no other handler starts, the close
// box and Windows' shutdown query are refused, and clicks made meanwhile are
// dropped rather than run afterwards.
TEST(WinMainWindow, WorkRepaintsButTakesNoInput) {
  CountingWindow w;
  MainWindow& win = w.window;
  bool label_repainted = false, refused_shutdown = false, still_open = false;
  int paints_at_half_a_pixel = -1, paints_after = -1;
  win.SetHandlers(
      {.speed_button1_click =
           [&] {
             ++w.calls["SpeedButton1Click"];
             HWND b4 = win.SpeedButton(Button::kResetIndexes);
             PostMessageW(b4, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
             PostMessageW(b4, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
             PostMessageW(b4, BM_CLICK, 0, 0);
             PostMessageW(win.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
             PostMessageW(win.hwnd(), WM_CLOSE, 0, 0);
             refused_shutdown =
                 SendMessageW(win.hwnd(), WM_QUERYENDSESSION, 0, 0) == FALSE;
             InvalidateRect(win.Label1(), nullptr, TRUE);
             Gauge& g = win.gauge();
             g.SetMaxValue(264 * 10);
             const int before = win.Gauge1().paint_count();
             g.SetProgress(5);  // less than a pixel: nothing to paint
             paints_at_half_a_pixel = win.Gauge1().paint_count() - before;
             g.SetProgress(264 * 5);
             paints_after = win.Gauge1().paint_count() - before;
             label_repainted =
                 GetUpdateRect(win.Label1(), nullptr, FALSE) == FALSE;
             still_open = IsWindow(win.hwnd()) && win.busy();
           },
       .speed_button4_click = [&] { ++w.calls["SpeedButton4Click"]; }});
  win.Show();
  DrainMessages();
  SendMessageW(win.SpeedButton(Button::kRepair), BM_CLICK, 0, 0);
  DrainMessages();
  EXPECT_EQ(w.calls["SpeedButton1Click"], 1);
  EXPECT_EQ(w.calls["SpeedButton4Click"], 0);
  EXPECT_TRUE(refused_shutdown);
  EXPECT_TRUE(label_repainted);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(paints_at_half_a_pixel, 0);
  EXPECT_GE(paints_after, 1);
  EXPECT_EQ(win.Gauge1().FilledWidth(), 132 * int(WindowDpi(win.hwnd())) / 96);
  EXPECT_TRUE(IsWindow(win.hwnd()));
  EXPECT_FALSE(win.busy());
  EXPECT_NE(SendMessageW(win.hwnd(), WM_QUERYENDSESSION, 0, 0), FALSE);
}

TEST(WinMainWindow, MessageBoxesHaveTheTitleOneOkButtonAndWindowsLineBreaks) {
  CountingWindow w;
  ModalScript script;
  w.window.ShowMessage("before the window is shown");
  w.window.Show();
  w.window.ShowMessage("첫 줄\r둘째 줄");
  w.window.ShowErrorBox("Cannot open file C:\\가계부\\main.dbf.");
  w.window.ShowMessage("a\r\nb\rc");
  const auto& boxes = script.boxes();
  ASSERT_EQ(boxes.size(), 4u);
  for (const auto& box : boxes) {
    SCOPED_TRACE(Narrow(box.text));
    EXPECT_EQ(box.title, L"PamiroV2 치료");
    EXPECT_EQ(box.button_count, 1);
    if (IsKorean()) {
      EXPECT_EQ(box.button, L"확인");
    }
  }
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[1].text, L"첫 줄\r\n둘째 줄");
  EXPECT_EQ(boxes[1].owner, w.window.hwnd());
  EXPECT_FALSE(boxes[1].owner_enabled);  // modal: the window waits for OK
  EXPECT_EQ(boxes[1].icon, nullptr);
  EXPECT_EQ(boxes[2].text, L"Cannot open file C:\\가계부\\main.dbf.");
  EXPECT_EQ(boxes[2].icon, LoadIconW(nullptr, IDI_HAND));
  EXPECT_EQ(boxes[3].text, L"a\r\nb\r\nc");
  EXPECT_TRUE(IsWindowEnabled(w.window.hwnd()));
}

TEST(WinMainWindow, HourglassAndBack) {
  CountingWindow w;
  w.window.Show();
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  SetCursor(arrow);
  w.window.SetCursor(Cursor::kHourGlass);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  w.window.SetCursor(Cursor::kHourGlass);  // twice is once
  w.window.SetCursor(Cursor::kDefault);
  EXPECT_EQ(GetCursor(), arrow);
}

}  // namespace
}  // namespace pamiro::winui
