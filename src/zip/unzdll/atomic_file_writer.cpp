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

// What every hidden name of a destination begins with.
std::string TempPrefix(const std::string& dest_name) {
  return "." + dest_name + ".restore-";
}

// A hidden name that no other writer of this process or another one uses.
std::string TempName(const std::string& dest_name) {
  static std::atomic<unsigned> counter{0};
  return TempPrefix(dest_name) + std::to_string(platform::CurrentProcessId()) +
         "-" + std::to_string(counter.fetch_add(1));
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(
    platform::FileSystem& fs, std::string dir, std::string dest_name,
    std::unique_ptr<platform::FileReplacement> replacement)
    : fs_(fs),
      dir_(std::move(dir)),
      dest_name_(std::move(dest_name)),
      dest_(platform::JoinPath(dir_, dest_name_)),
      replacement_(std::move(replacement)) {}

Result<std::unique_ptr<AtomicFileWriter>> AtomicFileWriter::Create(
    const std::string& dir, const std::string& dest_name,
    platform::FileSystem& fs) {
  const std::string dest = platform::JoinPath(dir, dest_name);
  platform::FileReplacement::Options options;
  options.temp_path = platform::JoinPath(dir, TempName(dest_name));
  options.unnamed_while_writing = true;
  auto replacement = platform::FileReplacement::Begin(fs, dest, options);
  if (!replacement.ok()) return replacement.status();
  return std::unique_ptr<AtomicFileWriter>(
      new AtomicFileWriter(fs, dir, dest_name, std::move(*replacement)));
}

Status AtomicFileWriter::Write(const void* data, size_t n) {
  return replacement_->Append(data, n);
}

Status AtomicFileWriter::Commit() {
  platform::FileSystem& fs = fs_;
  Status s = replacement_->Commit([&] { return fs.IsHeld(dest_); });
  if (replacement_->committed()) DeleteLeftovers();
  return s;
}

void AtomicFileWriter::DeleteLeftovers() {
  platform::FileSystem& fs = fs_;
  const std::string prefix = TempPrefix(dest_name_);
  auto listed = fs.List(dir_, prefix + "*", platform::kAttrAnyFile);
  if (!listed.ok()) return;
  for (const platform::DirEntry& e : *listed) {
    if (e.attr & platform::kAttrDirectory) continue;
    // The listing matches without regard to case, as Windows does; only
    // names of exactly this form are ours.
    if (e.name.compare(0, prefix.size(), prefix) != 0) continue;
    // One held by another program stays; a leftover of ours harms nothing and
    // the next write of this file removes it.
    (void)fs.RemoveFile(platform::JoinPath(dir_, e.name));
  }
}

}  // namespace pamiro::zip
