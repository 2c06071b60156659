// Where the report goes and how it is written: named after the safety copy in
// the backup folder, as a new file that never replaces one, flushed with its
// folder before the closing message names it.
#include <cstdio>

#include "common/detail_log.h"
#include "platform/path.h"
#include "repair/repair_report.h"

namespace pamiro::repair {
namespace {

constexpr int kMaxNameTries = 100;

std::string WithSuffix(const std::string& path, int n) {
  if (n == 1) return path;
  const std::string stem = path.substr(0, path.size() - 5);  // ".html"
  return stem + "-" + std::to_string(n) + ".html";
}

Status WriteWhole(platform::File& file, const std::string& html) {
  Status s = file.WriteAt(0, html.data(), html.size());
  if (s.ok()) s = file.Sync();
  return s;
}

}  // namespace

std::string ReportPathFor(const std::string& safety_copy) {
  const std::string zip = ".zip";
  if (safety_copy.size() >= zip.size() &&
      safety_copy.compare(safety_copy.size() - zip.size(), zip.size(), zip) ==
          0) {
    return safety_copy.substr(0, safety_copy.size() - zip.size()) + ".html";
  }
  return safety_copy + ".html";
}

std::string RefusalReportPath(const std::string& data_dir,
                              const std::tm& when) {
  char name[48];
  std::snprintf(name, sizeof name, "repair-%04d%02d%02d-%02d%02d%02d.html",
                (when.tm_year + 1900) % 10000, (when.tm_mon + 1) % 100,
                when.tm_mday % 100, when.tm_hour % 100, when.tm_min % 100,
                when.tm_sec % 100);
  return platform::JoinPath(platform::JoinPath(data_dir, "backup"), name);
}

Result<std::string> WriteReportFile(platform::FileSystem& fs,
                                    const std::string& path,
                                    const std::string& html) {
  const size_t cut = platform::LastSeparator(path);
  if (cut != std::string::npos) {
    Status s = fs.CreateDirectory(path.substr(0, cut));
    if (!s.ok()) return s;
  }
  Status last = Status::IOError(path + ": no free name");
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string candidate = WithSuffix(path, n);
    auto file = fs.CreateNew(candidate);
    if (!file.ok()) {
      last = file.status();
      if (file.status().code() == Status::Code::kInvalidArgument)
        continue;  // the name is taken
      return last;
    }
    Status s = WriteWhole(**file, html);
    file->reset();
    // Its name is on the disk too before a message names it.
    if (s.ok() && cut != std::string::npos)
      s = fs.SyncDirectory(path.substr(0, cut));
    if (s.ok()) return candidate;
    (void)fs.RemoveFile(candidate);
    return s;
  }
  return last;
}

std::string ReportLine(const std::string& report_path) {
  return "\r\r수정한 내용은 보고서에 적었습니다:\r" + report_path;
}

std::string ReportRefusal(platform::FileSystem& fs, const std::string& data_dir,
                          const std::string& ledger, const std::tm& when,
                          const std::string& message) {
  const RepairReport report =
      BuildRefusalReport(ledger, when, message, TakeLoggedDetail());
  auto written = WriteReportFile(fs, RefusalReportPath(data_dir, when),
                                 RenderReportHtml(report));
  if (!written.ok()) return "";
  return "\r\r자세한 내용은 보고서에 적었습니다:\r" + *written;
}

}  // namespace pamiro::repair
