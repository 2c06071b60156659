// The write probes: an exclusive write open of a file, tried and closed at
// once, and a new file in a folder that never outlives the test.
#include "platform/write_refusal.h"

#include "platform/path.h"
#include "platform/process.h"

namespace pamiro::platform {

WriteRefusal RefusalOf(const Status& failure) {
  if (failure.ok()) return WriteRefusal::kNone;
  switch (failure.code()) {
    case Status::Code::kInUse:
      return WriteRefusal::kHeld;
    case Status::Code::kInvalidArgument:
      return WriteRefusal::kReadOnly;
    default:
      return WriteRefusal::kDenied;
  }
}

WriteRefusal WhyFileRefusesWrites(FileSystem& fs, const std::string& path) {
  auto probe = fs.Open(path, Access::kReadWrite, Share::kExclusive);
  return RefusalOf(probe.status());
}

bool FolderTakesNewFiles(FileSystem& fs, const std::string& dir) {
  auto unnamed = fs.CreateUnnamed(dir);
  if (unnamed.ok()) return true;
  if (unnamed.status().code() != Status::Code::kNotSupported) return false;
  const std::string probe = JoinPath(
      dir, "~pamiro-write-test-" + std::to_string(CurrentProcessId()) + ".tmp");
  auto named = fs.CreateNew(probe);
  if (!named.ok()) return false;
  named->reset();  // closed: a file held open cannot be deleted
  return fs.RemoveFile(probe).ok();
}

}  // namespace pamiro::platform
