// CheckSafetyCopy. The unzip library's ArchiveExtractor does the reading: it
// finds the archive, checks each entry (method, encryption, kind) and inflates
// it in test mode, where libzip compares the CRC-32 of the inflated bytes with
// the one the directory records and the extractor compares their count with
// the recorded size. Here the recorded size and CRC are compared with the
// source's, so an entry passes only when what it inflates to is the source.
#include "repair/safety_copy_check.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "zip/parallel_inflate_check.h"
#include "zip/unzdll/archive_extractor.h"

namespace pamiro::repair {
namespace {

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", unsigned(v));
  return text;
}

Status Unreadable(CopyPurpose purpose, const std::string& detail) {
  return Status::IOError(std::string(CopyNoun(purpose)) +
                         " 파일을 다시 읽지 못하여 원본과 같은지 확인할 수 "
                         "없어, 그 안전 사본은 지웠습니다.\r(" +
                         detail + ")");
}

// The entry of `name` did not give the file back: damaged, or not readable.
Status Differs(CopyPurpose purpose, const std::string& name,
               const std::string& detail) {
  return Status::IOError(std::string(CopyNoun(purpose)) +
                         " 파일을 다시 풀어 보았으나 " + name +
                         " 파일이 원본과 같은지 확인되지 않아, 그 안전 사본은 "
                         "지웠습니다.\r(" +
                         name + ": " + detail + ")");
}

// The recorded name, size and CRC of entry `i` against the source's.
Status CheckRecord(CopyPurpose purpose, const zip::CentralEntry& entry,
                   const CopiedFile& file) {
  if (entry.name != file.name)
    return Differs(purpose, file.name, "entry named " + entry.name);
  if (entry.uncompressed_size != file.size)
    return Differs(purpose, file.name,
                   "size " + std::to_string(entry.uncompressed_size) +
                       ", file " + std::to_string(file.size));
  if (entry.crc32 != file.crc)
    return Differs(purpose, file.name,
                   "CRC " + Hex(entry.crc32) + ", file " + Hex(file.crc));
  return Status::OK();
}

// The fast check of an entry made of blocks; false when it did not pass.
bool PassesInParallel(zip::ArchiveExtractor& archive, size_t index,
                      const CopiedFile& file) {
  if (file.blocks.size() < 2 || !file.read_source) return false;
  auto raw = archive.OpenRaw(index);
  if (!raw.ok()) return false;
  // All the cores, up to eight: on the two to four of a household PC as many
  // as the copy's deflate used, so the check takes about the copy's time.
  const int threads =
      int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8));
  return InflateBlocksInParallel(
             file.blocks,
             [&raw](uint8_t* out, size_t n) { return (*raw)->Read(out, n); },
             file.read_source, threads)
      .ok();
}

}  // namespace

const char* CopyNoun(CopyPurpose purpose) {
  return purpose == CopyPurpose::kRestore ? "재생 전 안전 사본"
                                          : "치료 전 안전 사본";
}

Status CheckSafetyCopy(platform::FileSystem& fs,
                       const std::string& archive_path,
                       const std::vector<CopiedFile>& files,
                       const std::string& comment, CopyPurpose purpose) {
  auto archive = zip::ArchiveExtractor::Open(archive_path, fs);
  if (!archive.ok()) return Unreadable(purpose, archive.status().message());
  const auto& entries = (*archive)->directory().entries;
  if (entries.size() != files.size() ||
      (*archive)->names().size() != files.size())
    return Unreadable(purpose, std::to_string(entries.size()) +
                                   " entries for " +
                                   std::to_string(files.size()) + " files");
  // The comment records the files that were absent: without it the copy
  // would not undo all.
  if ((*archive)->directory().comment != comment)
    return Unreadable(purpose, "the archive comment differs");
  for (size_t i = 0; i < files.size(); ++i) {
    Status s = CheckRecord(purpose, entries[i], files[i]);
    if (!s.ok()) return s;
    if (PassesInParallel(**archive, i, files[i])) continue;
    zip::EntryOutcome out = (*archive)->Extract(i, "", "", true, nullptr);
    if (out.failure == zip::EntryFailure::kNone) continue;
    // The extractor cannot tell a read fault of the archive from damaged data,
    // so both read as a copy that does not give the file back.
    return Differs(purpose, files[i].name, out.detail);
  }
  return Status::OK();
}

}  // namespace pamiro::repair
