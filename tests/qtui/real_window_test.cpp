// The main window on a real X server while a repair runs on the UI thread.
// When OK is pressed on "이어서 부속파일을 재생성합니다.", the box must leave
// the screen at once, not when the work ends; what it covered must be drawn
// again while the index builds and the ledger walk still run, not left
// showing the box; and the progress bar must show on the
// screen how far the walk has come while it is still going. An observer with a
// connection of its own to the server watches the box's window and reads the
// main window's pixels back, so what it sees is what a user would see.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/data_module.h"
#include "qtui/gauge_widget.h"
#include "qtui/main_window.h"
#include "support/temp_dir.h"
#include "walked_ledger.h"
#include "x_server.h"

namespace pamiro::qtui {
namespace {

using ::pamiro::testing::TempDir;
using ::pamiro::testing::WriteFile;
using std::chrono::steady_clock;

// Told to the observer for a window that never came.
constexpr xcb_window_t kNoWindow = xcb_window_t(-1);

// What the observer thread is told and finds out.
struct Watch {
  std::mutex mu;
  std::condition_variable cv;
  xcb_window_t window = 0;  // the box's window, once OK is about to be pressed
  steady_clock::time_point ok_at;
  bool done = false;
  bool gone = false;          // the box's window stopped being viewable
  double gone_after_ms = -1;  // after OK was pressed
  bool repair_was_running = false;
  xcb_window_t main_window = 0;
  bool before_taken = false;
  // The part of the main window the box covered, and which of its pixels to
  // compare with how the window looked before the repair (not the buttons,
  // whose enabled state changes, nor the bar).
  QRect covered;
  std::vector<bool> compare;
  bool redrawn = false;  // the covered part looks as before again
  double redrawn_after_ms = -1;
  bool redrawn_while_running = false;
  int red_pixels = 0;  // of the bar's top row, part full, while the repair ran
};

// The pixels of `r` of a window as the server holds it (4 bytes each), or
// nothing.
std::vector<uint8_t> WindowPixels(xcb_connection_t* x, xcb_window_t window,
                                  const QRect& r) {
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      x,
      xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(r.x()),
                    int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()),
                    ~0u),
      nullptr);
  if (!image) return {};
  const uint8_t* p = xcb_get_image_data(image);
  std::vector<uint8_t> pixels;
  if (image->depth == 24)
    pixels.assign(p, p + xcb_get_image_data_length(image));
  std::free(image);
  return pixels;
}

// The red pixels of the top row of the progress bar (264 x 2 at 0, 242) of the
// main window as the server holds it.
int RedPixelsOfTheBar(xcb_connection_t* x, xcb_window_t main_window) {
  xcb_get_image_reply_t* image =
      xcb_get_image_reply(x,
                          xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                        main_window, 0, 242, 264, 1, ~0u),
                          nullptr);
  if (!image) return 0;
  int red = 0;
  const uint8_t* p = xcb_get_image_data(image);
  const int n = xcb_get_image_data_length(image);
  for (int i = 0; image->depth == 24 && i + 3 < n;
       i += 4) {  // blue, green, red, pad
    if (p[i + 2] >= 200 && p[i + 1] < 60 && p[i] < 60) ++red;
  }
  std::free(image);
  return red;
}

// From its own X connection: the main window's looks before the repair, then,
// up to 3 s after OK, the box's map state, the covered part, the bar.
void Observe(Watch* watch, const std::atomic<bool>* repair_running) {
  int screen = 0;
  xcb_connection_t* x = xcb_connect(XServerDisplay().c_str(), &screen);
  std::unique_lock lock(watch->mu);
  // How the whole window (bar aside) looks before the repair.
  watch->cv.wait(lock, [&] { return watch->main_window != 0; });
  const std::vector<uint8_t> whole =
      watch->main_window == kNoWindow
          ? std::vector<uint8_t>()
          : WindowPixels(x, watch->main_window, QRect(0, 0, 264, 242));
  watch->before_taken = true;
  watch->cv.notify_all();
  watch->cv.wait_for(lock, std::chrono::seconds(60),
                     [&] { return watch->window != 0; });
  const xcb_window_t window = watch->window;
  const steady_clock::time_point ok_at = watch->ok_at;
  std::vector<uint8_t> before;  // the covered part of `whole`
  for (int y = watch->covered.top();
       !whole.empty() && y <= watch->covered.bottom(); ++y) {
    const uint8_t* row =
        &whole[4 * (size_t(y) * 264 + size_t(watch->covered.left()))];
    before.insert(before.end(), row, row + 4 * watch->covered.width());
  }
  lock.unlock();
  auto since_ok = [&] {
    return std::chrono::duration<double, std::milli>(steady_clock::now() -
                                                     ok_at)
        .count();
  };
  bool gone = false, running = false;
  double after_ms = -1;
  while (window != 0 && window != kNoWindow && !xcb_connection_has_error(x) &&
         steady_clock::now() < ok_at + std::chrono::seconds(3)) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        x, xcb_get_window_attributes(x, window), &error);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    std::free(error);
    if (!viewable) {  // unmapped, or destroyed already
      running = repair_running->load();
      after_ms = since_ok();
      gone = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Then the part the box covered: as it was before the repair.
  bool redrawn = false, redrawn_running = false;
  double redrawn_ms = -1;
  while (gone && !xcb_connection_has_error(x) &&
         steady_clock::now() < ok_at + std::chrono::seconds(3)) {
    const std::vector<uint8_t> now =
        WindowPixels(x, watch->main_window, watch->covered);
    bool same = !now.empty() && now.size() == before.size();
    for (size_t i = 0; same && i < watch->compare.size(); ++i) {
      if (watch->compare[i])
        same = std::memcmp(&now[4 * i], &before[4 * i], 3) == 0;
    }
    if (same) {
      redrawn = true;
      redrawn_ms = since_ok();
      redrawn_running = repair_running->load();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Then the bar: red on the screen while the work still runs.
  int red = 0;
  while (gone && !xcb_connection_has_error(x) &&
         steady_clock::now() < ok_at + std::chrono::seconds(3)) {
    // A full bar may still be the raw scan's: only a part-full one is the
    // walk's.
    red = repair_running->load() ? RedPixelsOfTheBar(x, watch->main_window) : 0;
    if (red > 0 && red < 264) break;
    red = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  xcb_disconnect(x);
  lock.lock();
  watch->red_pixels = red;
  watch->redrawn = redrawn;
  watch->redrawn_after_ms = redrawn_ms;
  watch->redrawn_while_running = redrawn_running;
  watch->gone = gone;
  watch->gone_after_ms = after_ms;
  watch->repair_was_running = running;
  watch->done = true;
  watch->cv.notify_all();
}

TEST(RealWindow,
     BoxLeavesTheScreenAtOnceAndTheWindowIsRedrawnWhileTheRebuildRuns) {
  if (XServerDisplay().empty()) GTEST_SKIP() << "Xvfb could not be started";
  TempDir dir;
  ::pamiro::testing::WriteWalkedLedger(dir);
  MainWindow w(platform::FileSystem::Default());
  w.form().FormCreate(dir.path() + "/");

  std::atomic<bool> repair_running{false};
  Watch watch;
  std::thread observer(Observe, &watch, &repair_running);
  // However the test ends, the observer is woken and joined.
  struct Join {
    Watch& watch;
    std::thread& observer;
    ~Join() {
      {
        std::lock_guard lock(watch.mu);
        if (watch.main_window == 0) watch.main_window = kNoWindow;
        if (watch.window == 0) watch.window = kNoWindow;
      }
      watch.cv.notify_all();
      if (observer.joinable()) observer.join();
    }
  } join{watch, observer};
  std::vector<QString> boxes;
  bool ok_pressed = false, walk_held = false;
  QTimer answerer;
  answerer.setInterval(0);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    if (auto* box =
            qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes.push_back(box->text());
      if (repair_running && box->text().startsWith(QStringLiteral("이어서"))) {
        {
          std::lock_guard lock(watch.mu);
          watch.window = xcb_window_t(box->winId());
          watch.covered = box->geometry()
                              .translated(-w.geometry().topLeft())
                              .intersected(QRect(0, 0, 264, 242));
          for (int y = watch.covered.top(); y <= watch.covered.bottom(); ++y) {
            for (int x = watch.covered.left(); x <= watch.covered.right();
                 ++x) {
              bool on_button = false;
              for (Button b : {Button::kRepair, Button::kRestore,
                               Button::kClose, Button::kResetIndexes})
                on_button |= w.SpeedButton(b)->geometry().contains(x, y);
              watch.compare.push_back(!on_button);
            }
          }
          watch.ok_at = steady_clock::now();
        }
        watch.cv.notify_all();
        ok_pressed = true;
      }
      box->buttons().value(0)->click();
      return;
    }
    // The walk is on: it waits here until the observer has its answer, so
    // that "while the rebuild runs" does not depend on the machine's speed.
    GaugeWidget* g = w.Gauge1();
    const int64_t filled =
        g->MaxValue() > 0 ? g->Progress() * g->width() / g->MaxValue() : 0;
    if (!ok_pressed || walk_held || filled < 1 || filled >= g->width()) return;
    walk_held = true;
    std::unique_lock lock(watch.mu);
    watch.cv.wait_for(lock, std::chrono::seconds(4),
                      [&] { return watch.done; });
  });
  answerer.start();
  std::unique_ptr<app::Tfmmain> module;
  ASSERT_NO_FATAL_FAILURE(testing::ShowWithDataModule(w, &module));
  {
    std::lock_guard lock(watch.mu);
    watch.main_window = xcb_window_t(w.winId());
  }
  watch.cv.notify_all();
  {
    std::unique_lock lock(watch.mu);
    watch.cv.wait(lock, [&] { return watch.before_taken; });
  }
  boxes.clear();
  repair_running = true;
  w.SpeedButton(Button::kRepair)->click();
  repair_running = false;
  answerer.stop();
  {
    std::lock_guard lock(watch.mu);
    if (watch.window == 0) watch.window = kNoWindow;  // OK never came
  }
  watch.cv.notify_all();
  observer.join();

  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_TRUE(boxes[2].startsWith(QStringLiteral("부속 파일 재생성 완료.")));
  ASSERT_TRUE(ok_pressed);
  EXPECT_TRUE(walk_held) << "no event was delivered during the ledger walk";
  ASSERT_TRUE(watch.gone) << "the box was still on the screen 3 s after OK";
  EXPECT_LT(watch.gone_after_ms, 300.0);
  EXPECT_TRUE(watch.repair_was_running)
      << "the box left the screen only when the repair ended";
  ASSERT_FALSE(watch.covered.isEmpty()) << "the box did not cover the window";
  ASSERT_TRUE(watch.redrawn)
      << "what the box covered still showed the box 3 s after OK";
  EXPECT_TRUE(watch.redrawn_while_running)
      << "what the box covered was drawn again only after the repair, "
      << watch.redrawn_after_ms << " ms after OK";
  EXPECT_GT(watch.red_pixels, 0)
      << "the walk's progress was not drawn on the screen while it ran";
}

}  // namespace
}  // namespace pamiro::qtui
