// The detail log: a bounded list of lines behind a mutex, each also written to
// standard error where the platform has one for a window program.
#include "common/detail_log.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace pamiro {
namespace {

struct DetailLog {
  std::mutex mutex;
  std::deque<std::string> lines;
#ifdef _WIN32
  bool to_stderr = false;
#else
  bool to_stderr = true;
#endif
};

DetailLog& Log() {
  static DetailLog log;
  return log;
}

}  // namespace

void LogDetail(std::string_view what, std::string_view detail) {
  std::string line;
  line.reserve(what.size() + 2 + detail.size());
  line.append(what).append(": ").append(detail);
  DetailLog& log = Log();
  std::lock_guard lock(log.mutex);
  if (log.to_stderr) std::fprintf(stderr, "pamiro-repair: %s\n", line.c_str());
  log.lines.push_back(std::move(line));
  if (log.lines.size() > kDetailLinesKept) log.lines.pop_front();
}

std::vector<std::string> TakeLoggedDetail() {
  DetailLog& log = Log();
  std::lock_guard lock(log.mutex);
  std::vector<std::string> out(std::make_move_iterator(log.lines.begin()),
                               std::make_move_iterator(log.lines.end()));
  log.lines.clear();
  return out;
}

void SetDetailToStandardError(bool on) {
  DetailLog& log = Log();
  std::lock_guard lock(log.mutex);
  log.to_stderr = on;
}

}  // namespace pamiro
