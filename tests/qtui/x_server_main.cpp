// The entry point of the tests that need a real X server: it starts a private
// Xvfb (on a display number of its own choosing, so a desktop's display is
// never touched), runs the Qt application on it through the xcb platform, and
// stops the server at the end. Without Xvfb the tests skip themselves
// (XServerDisplay() is empty). Listing the tests starts nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstring>
#include <string>

#include "qtui/look.h"
#include "x_server.h"

namespace {

std::string g_display;

// Starts Xvfb with -displayfd: it picks a free display and writes its number
// to the pipe once it accepts clients. Returns its pid, or -1.
pid_t StartXvfb(std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
           "800x600x24", "-nolisten", "tcp", "-bs",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  // Up to ten seconds for the server to come up.
  while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
    number.push_back(c);
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  *display = ":" + number;
  return pid;
}

}  // namespace

namespace pamiro::qtui {
const std::string& XServerDisplay() { return g_display; }
}  // namespace pamiro::qtui

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  pid_t server = StartXvfb(&g_display);
  if (server > 0) {
    qputenv("DISPLAY", g_display.c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Without a session bus, the bus library would start one through the new
    // display (a daemon that outlives the test); Qt runs without it.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
      qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  int status = 0;
  {
    QApplication app(argc, argv);
    pamiro::qtui::InstallKoreanTranslations(app);
    status = RUN_ALL_TESTS();
  }
  if (server > 0) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  return status;
}
