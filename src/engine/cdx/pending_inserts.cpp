/*
 * Keeps inserts as back-to-back records of equal width, which Sort orders in place for Drain.
 */
#include "engine/cdx/pending_inserts.h"

#include "engine/cdx/key_sorter.h"

namespace pamiro::cdx {

bool PendingInserts::Add(std::string_view key, uint32_t recno) {
  entries_.append(key);
  uint8_t rec[4];
  EncodeBE32(rec, recno);
  entries_.append(reinterpret_cast<const char*>(rec), 4);
  return entries_.size() >= kMaxBytes;
}

size_t PendingInserts::Sort() {
  const size_t entry = size_t(key_len_) + 4;
  // With a 10-byte key, 28 gathered bytes are two entries of 14.
  const size_t n = entries_.size() / entry;
  SortEntries(reinterpret_cast<uint8_t*>(entries_.data()), n, entry);
  return n;
}

}  // namespace pamiro::cdx
