// The unzip library's work on one request: the request is checked, the
// archive opened once and each requested file extracted in turn; one file's
// failure does not stop the others, and each outcome is reported through the
// request's message callback. Nothing may escape into the library's caller as
// an exception, so the whole run is guarded.
#include "zip/unzdll/request_runner.h"

#include <exception>
#include <memory>
#include <string>

#include "platform/path.h"
#include "zip/unzdll/archive_extractor.h"
#include "zip/unzdll/entry_selection.h"

namespace pamiro::zip {
namespace {

// The request fields up to and including on_message.
constexpr uint32_t kMinRequestSize = sizeof(UnzRequest);

class Reporter {
 public:
  explicit Reporter(const UnzRequest& r) : r_(r) {}
  void Message(int32_t code, const std::string& name,
               const std::string& detail) const {
    if (r_.on_message)
      r_.on_message(r_.context, code, name.c_str(), detail.c_str());
  }

 private:
  const UnzRequest& r_;
};

int32_t CodeOf(EntryFailure f) {
  switch (f) {
    case EntryFailure::kNone:
      return UNZ_MSG_EXTRACTED;
    case EntryFailure::kEncrypted:
      return UNZ_ERR_ENCRYPTED;
    case EntryFailure::kNotFile:
      return UNZ_ERR_NOT_FILE;
    case EntryFailure::kMethod:
      return UNZ_ERR_METHOD;
    case EntryFailure::kData:
      return UNZ_ERR_DATA;
    case EntryFailure::kWrite:
      return UNZ_ERR_WRITE;
    case EntryFailure::kCancelled:
      return UNZ_ERR_CANCELLED;
    case EntryFailure::kInUse:
      return UNZ_ERR_IN_USE;
  }
  return UNZ_ERR_DATA;
}

bool RequestIsWellFormed(const UnzRequest& r) {
  if (r.struct_size < kMinRequestSize ||
      UNZ_DLL_MAJOR(r.version) != UNZ_DLL_MAJOR(UNZ_DLL_VERSION)) {
    return false;
  }
  if (!r.archive_path || !r.dest_dir || (r.item_count > 0 && !r.items))
    return false;
  for (uint32_t i = 0; i < r.item_count; ++i) {
    if (!r.items[i].name || !r.items[i].dest_name) return false;
    if (!IsBareFileName(r.items[i].name) ||
        !IsBareFileName(r.items[i].dest_name))
      return false;
  }
  return true;
}

int32_t Execute(const UnzRequest& r, platform::FileSystem& fs) {
  Reporter report(r);
  if (!RequestIsWellFormed(r)) {
    report.Message(UNZ_ERR_BAD_REQUEST, "", "malformed request");
    return -1;
  }
  if (r.item_count == 0) return 0;
  Result<std::unique_ptr<ArchiveExtractor>> archive =
      ArchiveExtractor::Open(r.archive_path, fs);
  if (!archive.ok()) {
    const bool split = archive.status().code() == Status::Code::kNotSupported;
    report.Message(split ? UNZ_ERR_SPLIT : UNZ_ERR_OPEN_ARCHIVE, "",
                   archive.status().message());
    return 0;
  }
  const bool test_only = (r.options & UNZ_OPT_TEST) != 0;
  const bool overwrite = (r.options & UNZ_OPT_OVERWRITE) != 0;
  int32_t extracted = 0;
  for (uint32_t i = 0; i < r.item_count; ++i) {
    const std::string name = r.items[i].name;
    const std::string dest_name = r.items[i].dest_name;
    std::optional<size_t> index = SelectEntry((*archive)->names(), name);
    if (!index) {
      report.Message(UNZ_MSG_NOT_IN_ARCHIVE, name, "no such entry");
      continue;
    }
    if (!test_only && !overwrite) {
      const std::string dest = platform::JoinPath(r.dest_dir, dest_name);
      if (fs.FileExists(dest)) {
        report.Message(UNZ_MSG_KEPT_EXISTING, name, "file exists");
        continue;
      }
    }
    ProgressFn progress = [&](uint64_t done, uint64_t total) {
      return !r.on_progress ||
             r.on_progress(r.context, name.c_str(), done, total) == 0;
    };
    EntryOutcome out =
        (*archive)->Extract(*index, r.dest_dir, dest_name, test_only, progress);
    report.Message(CodeOf(out.failure), name,
                   out.failure == EntryFailure::kNone ? "" : out.detail);
    if (out.failure == EntryFailure::kNone) ++extracted;
    if (out.failure == EntryFailure::kCancelled) break;
  }
  return extracted;
}

}  // namespace

int32_t RunUnzRequest(const UnzRequest* request, platform::FileSystem& fs) {
  if (!request) return -1;
  try {
    return Execute(*request, fs);
  } catch (const std::exception& e) {
    if (request->on_message)
      request->on_message(request->context, UNZ_ERR_DATA, "", e.what());
  } catch (...) {
    if (request->on_message)
      request->on_message(request->context, UNZ_ERR_DATA, "", "failure");
  }
  return -1;
}

}  // namespace pamiro::zip
