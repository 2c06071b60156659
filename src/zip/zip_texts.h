// The zip component's own messages, in Korean. The user sees them in the plain
// message box; the English reason a lower layer gives is appended in brackets
// so that a support request can quote it.
#pragma once

#include <cstdint>
#include <string>

namespace pamiro::zip {

// The component's own reason for a file it could not extract: no usable unzip
// library. Beside the library's message codes (unz_request.h).
inline constexpr int32_t kNoUsableLibrary = 1000;

std::string LibraryLoadFailedText(const std::string& name,
                                  const std::string& reason);
std::string EntryPointMissingText(const std::string& entry_point);
std::string LibraryVersionText(uint32_t version);
std::string LibraryLoadedText(const std::string& name, uint32_t version);
std::string ArchiveUnreadableText(const std::string& path,
                                  const std::string& reason);
std::string SplitArchiveText(const std::string& path);
std::string ExtraBytesText(const std::string& path, bool before, bool after);
std::string NoArchiveNameText();
std::string UnsupportedOptionsText();
std::string LibraryUnusableText();
// The heading of the one message that lists the files not extracted.
std::string ExtractFailedHeading();
// One line of that message: the requested name (or nothing for the archive as
// a whole) with the reason behind the library's code.
std::string ExtractFailureLine(const std::string& name, int32_t code,
                               const std::string& detail);
// The reason behind a code (the library's, or kNoUsableLibrary), with the
// detail in brackets when there is one.
std::string FailureReason(int32_t code, const std::string& detail);
// A notice from the library, shown only with Verbose.
std::string NoticeText(const std::string& name, int32_t code);

}  // namespace pamiro::zip
