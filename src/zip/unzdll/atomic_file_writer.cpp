// AtomicFileWriter over the platform's file replacement. The unzip library
// carries its own copy of the platform layer, so it decides about held files
// exactly as the program does.
#include "zip/unzdll/atomic_file_writer.h"

#include <atomic>

#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/process.h"

namespace pamiro::zip {
namespace {

// A hidden name that no other writer of this process or another one uses.
std::string TempName(const std::string& dest_name) {
  static std::atomic<unsigned> counter{0};
  return "." + dest_name + ".restore-" +
         std::to_string(platform::CurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1));
}

}  // namespace

Result<std::unique_ptr<AtomicFileWriter>> AtomicFileWriter::Create(
    const std::string& dir, const std::string& dest_name) {
  platform::FileSystem& fs = platform::FileSystem::Default();
  const std::string dest = platform::JoinPath(dir, dest_name);
  platform::FileReplacement::Options options;
  options.temp_path = platform::JoinPath(dir, TempName(dest_name));
  options.unnamed_while_writing = true;
  auto replacement = platform::FileReplacement::Begin(fs, dest, options);
  if (!replacement.ok()) return replacement.status();
  return std::unique_ptr<AtomicFileWriter>(
      new AtomicFileWriter(dest, std::move(*replacement)));
}

Status AtomicFileWriter::Write(const void* data, size_t n) {
  return replacement_->Append(data, n);
}

Status AtomicFileWriter::Commit() {
  platform::FileSystem& fs = platform::FileSystem::Default();
  return replacement_->Commit([&] { return fs.IsHeld(dest_); });
}

}  // namespace pamiro::zip
