// A run of the kill tests' helper process (kill_helper.cpp): started with its
// standard output on a pipe that a thread of the test drains line by line,
// with the time each line arrived, so the helper never waits on a full pipe
// while the test sleeps towards its kill.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pamiro::testing {

class HelperRun {
 public:
  using Clock = std::chrono::steady_clock;
  struct Line {
    std::string text;
    Clock::time_point at;
  };

  explicit HelperRun(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    start_ = Clock::now();
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) !=
        0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (pid_ <= 0) {
      close(fds[0]);
      return;
    }
    reader_ = std::thread([this, fd = fds[0]] { Drain(fd); });
  }
  ~HelperRun() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  HelperRun(const HelperRun&) = delete;
  HelperRun& operator=(const HelperRun&) = delete;

  bool started() const { return pid_ > 0; }
  Clock::time_point start_time() const { return start_; }

  // Waits until a line that `match` accepts has arrived; false when the
  // helper's output ended first.
  bool WaitFor(const std::function<bool(const std::string&)>& match) {
    std::unique_lock lock(mu_);
    size_t seen = 0;
    for (;;) {
      for (; seen < lines_.size(); ++seen) {
        if (match(lines_[seen].text)) return true;
      }
      if (closed_) return false;
      cv_.wait(lock);
    }
  }
  bool WaitForLine(const std::string& text) {
    return WaitFor([&](const std::string& l) { return l == text; });
  }

  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }

  // Reaps the helper and its reader; returns the wait status.
  int Wait() {
    if (reaped_) return status_;
    waitpid(pid_, &status_, 0);
    if (reader_.joinable()) reader_.join();
    reaped_ = true;
    return status_;
  }

  // Every line so far (all of them after Wait()).
  std::vector<Line> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  void Drain(int fd) {
    FILE* in = fdopen(fd, "r");
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&buf, &cap, in)) > 0) {
      std::string text(buf, size_t(n));
      if (!text.empty() && text.back() == '\n') text.pop_back();
      std::lock_guard lock(mu_);
      lines_.push_back({std::move(text), Clock::now()});
      cv_.notify_all();
    }
    free(buf);
    fclose(in);
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  Clock::time_point start_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Line> lines_;
  bool closed_ = false;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace pamiro::testing
