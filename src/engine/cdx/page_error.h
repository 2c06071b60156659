// Errors about one page of an index tree name the page by its offset:
// "<what> (page at <offset>)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/status.h"

namespace pamiro::cdx {

// `s` with the page named. Its kind is kept: a page that could not be read
// stays an I/O error, and only bytes that make no sense are Corruption.
inline Status AtPage(Status s, uint32_t offset) {
  if (s.ok()) return s;
  return s.WithContext(" (page at " + std::to_string(offset) + ")");
}

// Corruption found in the bytes of the page at `offset`.
inline Status CorruptPage(std::string_view what, uint32_t offset) {
  return AtPage(Status::Corruption(std::string(what)), offset);
}

}  // namespace pamiro::cdx
