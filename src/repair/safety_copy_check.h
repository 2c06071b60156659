// The check of a freshly written safety copy: the archive is read back with
// the unzip library's own reader (the code the restore extracts with), every
// entry is inflated to its end, and each must give back its source file's
// size and CRC-32. Only a copy that passes may stand in for the files the
// repair is about to change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/file_system.h"
#include "zip/zip_writer.h"

namespace pamiro::repair {

// What a safety copy stands in for: the repair, or a restore. It names the
// copy's archive and the copy in its messages.
enum class CopyPurpose { kRepair, kRestore };

// The copy as its messages call it: "치료 전 안전 사본" or "재생 전 안전 사본".
const char* CopyNoun(CopyPurpose purpose);

// One file as the copy read it: its entry name, its size and the CRC-32 of the
// bytes read from it, and for a deflated one its blocks.
using CopiedFile = zip::WrittenEntry;

// Reads the archive at `archive_path` through `fs`. OK when its comment is
// `comment` and it holds exactly `files`, in that order, each entry recording
// that size and CRC and inflating to bytes of that size and CRC. An entry with
// blocks is read as stored and inflated block by block on several threads; when
// that does not pass, it is inflated again by the unzip library alone, which
// decides. Otherwise the Status (IOError) is a Korean sentence for the user
// that says the copy (CopyNoun of `purpose`) cannot be used, a carriage return,
// and the technical detail in parentheses; the archive is left as it is (the
// caller removes it).
Status CheckSafetyCopy(platform::FileSystem& fs,
                       const std::string& archive_path,
                       const std::vector<CopiedFile>& files,
                       const std::string& comment = "",
                       CopyPurpose purpose = CopyPurpose::kRepair);

}  // namespace pamiro::repair
