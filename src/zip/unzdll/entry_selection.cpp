// Entry selection and the entry-type test of the unzip library. The archive
// decides nothing about where a file lands: only its bare name is compared,
// and the caller chooses the destination name.
#include "zip/unzdll/entry_selection.h"

#include "platform/file_system.h"

namespace pamiro::zip {
namespace {

constexpr uint8_t kSystemUnix = 3;
constexpr uint32_t kDosDirectory = 0x10;
// The upper 16 bits of a Unix entry's external attributes hold its st_mode. These octal values are
// the file type part of that mode.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeFile = 0100000;
constexpr uint32_t kTypeLink = 0120000;
constexpr uint32_t kTypeDirectory = 0040000;

}  // namespace

// Both separators count, whichever comes last: "data\sub/MAIN.DBF" gives "MAIN.DBF" and "docs/"
// gives an empty view. The result points into `stored` and must not outlive it.
std::string_view BareName(std::string_view stored) {
  size_t cut = stored.find_last_of("/\\");
  return cut == std::string_view::npos ? stored : stored.substr(cut + 1);
}

bool IsBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the view
  // would end before it.
  return name.find_first_of(std::string_view("/\\\0", 3)) ==
         std::string_view::npos;
}

std::optional<size_t> SelectEntry(const std::vector<std::string>& stored_names,
                                  std::string_view requested) {
  if (!IsBareFileName(requested)) return std::nullopt;
  std::optional<size_t> by_bare_name;
  for (size_t i = 0; i < stored_names.size(); ++i) {
    // A whole-name match wins at once, while a bare-name match is only remembered until the scan
    // ends. For "x.dbf" in {"a/x.dbf", "X.DBF"}, index 0 is remembered, but index 1 is returned.
    if (platform::SameNameIgnoringCase(stored_names[i], requested)) return i;
    if (!by_bare_name &&
        platform::SameNameIgnoringCase(BareName(stored_names[i]), requested)) {
      by_bare_name = i;
    }
  }
  return by_bare_name;
}

std::string NonFileReason(uint8_t made_by_system,
                          uint32_t external_attributes) {
  if (external_attributes & kDosDirectory) return "directory entry";
  if (made_by_system != kSystemUnix) return "";
  uint32_t type = (external_attributes >> 16) & kTypeMask;
  // A Unix entry that records no type at all counts as a plain file. Example: 0xA1FF0000 shifted
  // right by 16 is 0xA1FF, masked 0xA000, which is octal 0120000, a link.
  if (type == 0 || type == kTypeFile) return "";
  if (type == kTypeLink) return "symbolic link entry";
  if (type == kTypeDirectory) return "directory entry";
  return "device, pipe or socket entry";
}

}  // namespace pamiro::zip
