// Sorts (key, record) entries in bounded memory. While the keys, or their
// beginnings, take few distinct values, entries gather in a KeyDictionary.
// Otherwise they gather in memory until the budget is reached; each full batch
// is sorted and spilled to a scratch file as a run, and the runs are merged at
// the end. An entry is stored as the key followed by the record number
// big-endian, so one memcmp orders entries by key, then record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "engine/cdx/key_dictionary.h"
#include "engine/cdx/large_array.h"

namespace pamiro::cdx {

// Sorts n records of len bytes in place by their bytes (unsigned).
void SortEntries(uint8_t* base, size_t n, size_t len);

class KeySorter {
 public:
  // Runs go into scratch files in `temp_dir` (platform::CreateScratchFile);
  // empty means the system's temporary directory.
  KeySorter(int key_len, size_t memory_budget, std::string temp_dir);
  ~KeySorter();
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;

  // REQUIRES: key.size() == key_len, Finish() not called yet.
  Status Add(std::string_view key, uint32_t recno);
  // Sizes the batch for `entries` entries up front (capped by the memory
  // budget), sparing the copies of a growing buffer.
  void Reserve(uint64_t entries);
  // Ends the input; entries then come out of Next() in ascending order.
  Status Finish();
  // Sets *key (key_len bytes, valid until the next call) and *recno, or returns
  // false at the end.
  Result<bool> Next(const uint8_t** key, uint32_t* recno);

  uint32_t max_recno() const { return max_recno_; }

 private:
  struct Run;
  Status AddToBatch(const uint8_t* key, uint32_t recno);
  // Once the whole keys have grown too many: gathers the entries again by a
  // shorter beginning of their keys, when one of them takes few values.
  // False when none does.
  bool Regroup();
  // Moves the dictionary's entries into the batch, as if they had come there.
  Status LeaveDictionary();
  void SortBatch();
  Status SpillBatch();

  const int key_len_;
  const size_t entry_len_;
  const size_t memory_budget_;
  size_t batch_limit_;
  uint64_t reserved_ = 0;  // entries announced by Reserve
  // Holds the entries while it can; null once they have moved to the batch.
  std::unique_ptr<KeyDictionary> dictionary_;
  bool regrouped_ = false;
  std::string temp_dir_;
  void GrowBatch(size_t entries);

  // Entries, one after the other.
  LargeArray<uint8_t> batch_;
  size_t batch_pos_ = 0;  // byte offset of the next entry Next() hands out
  std::vector<std::unique_ptr<Run>> runs_;
  std::vector<Run*> heap_;
  uint32_t max_recno_ = 0;
  bool finished_ = false;
};

}  // namespace pamiro::cdx
