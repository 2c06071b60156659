// Which stored entry answers a requested bare name. Names are compared as raw
// bytes with only the ASCII letters folded, so code page 949 names written
// without the UTF-8 flag match exactly what the archiver stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pamiro::zip {

// The part of a stored name after its last '/' or '\'.
std::string_view BareName(std::string_view stored);

// True when `name` is usable as a file name inside the destination directory:
// not empty, not "." or "..", and free of '/', '\' and NUL.
bool IsBareFileName(std::string_view name);

// The index of the entry that `requested` selects: an entry whose whole stored
// name equals it comes first; otherwise the first entry, in directory order,
// whose bare name equals it. Letter case of A-Z does not count.
std::optional<size_t> SelectEntry(const std::vector<std::string>& stored_names,
                                  std::string_view requested);

// Why an entry's stored attributes forbid writing it as a plain file: a
// symbolic link, a directory, a device, a pipe or a socket. Empty when it is a
// plain file. `made_by_system` is the high byte of "version made by".
std::string NonFileReason(uint8_t made_by_system, uint32_t external_attributes);

}  // namespace pamiro::zip
