// External merge sort of index entries. A batch is one contiguous array of
// fixed-size entries, sorted in place by an MSD radix sort, so the sort needs
// no memory beyond the batch and the sorted batch is read (or spilled) in
// order. Spilled runs are read back through 64 KB buffers and merged with a
// binary heap.
#include "engine/cdx/key_sorter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/coding.h"
#include "engine/cdx/node.h"
#include "platform/file_system.h"

namespace pamiro::cdx {

struct KeySorter::Run {
  std::unique_ptr<platform::File> file;
  uint64_t read_at = 0;  // file offset of the next read
  std::vector<uint8_t> buffer;
  size_t pos = 0, end = 0;
  const uint8_t* current = nullptr;
  // Advances to the next entry; false at the end of the run.
  Result<bool> Advance(size_t entry_len) {
    if (pos + entry_len > end) {
      size_t left = end - pos;
      std::memmove(buffer.data(), buffer.data() + pos, left);
      size_t got = 0;
      Status s = file->ReadAt(read_at, buffer.data() + left,
                              buffer.size() - left, &got);
      if (!s.ok())
        return Status::IOError("reading a sort run failed: " + s.message());
      read_at += got;
      pos = 0;
      end = left + got;
      if (end < entry_len) {
        current = nullptr;
        return false;
      }
    }
    current = buffer.data() + pos;
    pos += entry_len;
    return true;
  }
};

namespace {

// Distinct whole keys a dictionary holds at most: as many as stay in the
// processor's caches, each looked up once an entry. Past this many, their
// beginnings are tried, then entries are sorted one by one.
size_t DictionaryKeys(int key_len) {
  return std::max<size_t>(16384, (size_t(1) << 20) / (size_t(key_len) + 16));
}
// A shorter beginning serves when the rest of the key is this long at most
// and those keys hold no more than one distinct beginning in four entries.
constexpr int kLongestTail = 16;

}  // namespace

KeySorter::KeySorter(int key_len, size_t memory_budget, std::string temp_dir)
    : key_len_(key_len),
      entry_len_(size_t(key_len) + 4),
      memory_budget_(memory_budget),
      temp_dir_(std::move(temp_dir)) {
  batch_limit_ = std::max<size_t>(memory_budget / entry_len_, 64);
  dictionary_ = std::make_unique<KeyDictionary>(key_len, key_len,
                                                DictionaryKeys(key_len));
}

KeySorter::~KeySorter() = default;

void KeySorter::GrowBatch(size_t entries) {
  entries = std::min(entries, batch_limit_);
  // A large batch is filled once and then swept by every radix pass: its
  // memory comes in large blocks.
  batch_.Reserve(entries * entry_len_);
}

void KeySorter::Reserve(uint64_t entries) {
  reserved_ = entries;
  if (dictionary_) {
    // In a quarter of the budget at most.
    dictionary_->Reserve(size_t(std::min<uint64_t>(
        entries, memory_budget_ / 4 / dictionary_->entry_bytes())));
  } else {
    GrowBatch(size_t(std::min<uint64_t>(entries, batch_limit_)));
  }
}

Status KeySorter::Add(std::string_view key, uint32_t recno) {
  if (finished_ || key.size() != size_t(key_len_)) {
    return Status::InvalidArgument("key of the wrong length for its tag");
  }
  const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
  if (dictionary_) {
    bool taken = dictionary_->Add(k, recno);
    if (!taken && Regroup()) taken = dictionary_->Add(k, recno);
    if (taken && dictionary_->memory() <= memory_budget_ / 2) {
      max_recno_ = std::max(max_recno_, recno);
      return Status::OK();
    }
    Status s = LeaveDictionary();
    if (!s.ok() || taken) return s;
  }
  return AddToBatch(k, recno);
}

bool KeySorter::Regroup() {
  if (regrouped_) return false;
  regrouped_ = true;
  const std::vector<size_t> distinct = dictionary_->DistinctPrefixes();
  // The fewest groups the tail allows, each group as long as it can be with
  // no more of them: blanks that pad a field belong to its group, and the
  // tail is left short.
  const int shortest = std::max(1, key_len_ - kLongestTail);
  if (shortest >= key_len_ ||
      distinct[size_t(shortest)] > dictionary_->entries() / 4)
    return false;
  int group_len = shortest;
  while (group_len + 1 < key_len_ &&
         distinct[size_t(group_len + 1)] == distinct[size_t(shortest)])
    ++group_len;
  auto regrouped = std::make_unique<KeyDictionary>(key_len_, group_len,
                                                   KeyDictionary::kMaxDistinct);
  regrouped->Reserve(size_t(
      std::min<uint64_t>(std::max<uint64_t>(reserved_, dictionary_->entries()),
                         memory_budget_ / 4 / regrouped->entry_bytes())));
  bool all = true;
  dictionary_->ForEachAsAdded([&](const uint8_t* key, uint32_t recno) {
    all = regrouped->Add(key, recno) && all;
  });
  // Cannot fail: the distinct keys were fewer than a dictionary holds.
  if (!all) return false;
  dictionary_ = std::move(regrouped);
  return true;
}

Status KeySorter::LeaveDictionary() {
  std::unique_ptr<KeyDictionary> dictionary = std::move(dictionary_);
  GrowBatch(size_t(std::min<uint64_t>(
      std::max<uint64_t>(reserved_, dictionary->entries()), batch_limit_)));
  Status s;
  dictionary->ForEachAsAdded([&](const uint8_t* key, uint32_t recno) {
    if (s.ok()) s = AddToBatch(key, recno);
  });
  return s;
}

Status KeySorter::AddToBatch(const uint8_t* key, uint32_t recno) {
  if (batch_.size() == batch_.capacity()) {
    if (batch_.size() / entry_len_ >= batch_limit_) {
      Status s = SpillBatch();
      if (!s.ok()) return s;
    }
    // Grows geometrically up to the batch limit; the buffer is kept across
    // spills.
    if (batch_.size() == batch_.capacity())
      GrowBatch(std::max<size_t>(2 * (batch_.capacity() / entry_len_), 4096));
  }
  uint8_t* e = batch_.Extend(entry_len_);
  std::memcpy(e, key, key_len_);
  EncodeBE32(e + key_len_, recno);
  max_recno_ = std::max(max_recno_, recno);
  return Status::OK();
}

namespace {

// Records shorter than this are sorted by insertion.
constexpr size_t kInsertionLimit = 24;

void InsertionSort(uint8_t* base, size_t n, size_t len, size_t depth,
                   uint8_t* tmp) {
  for (size_t i = 1; i < n; ++i) {
    uint8_t* r = base + i * len;
    if (std::memcmp(r - len + depth, r + depth, len - depth) <= 0) continue;
    std::memcpy(tmp, r, len);
    size_t j = i;
    while (j > 0 && std::memcmp(base + (j - 1) * len + depth, tmp + depth,
                                len - depth) > 0) {
      --j;
    }
    std::memmove(base + (j + 1) * len, base + j * len, (i - j) * len);
    std::memcpy(base + j * len, tmp, len);
  }
}

// One round of the MSD radix sort ("American flag") on n > 1 records of len
// bytes whose first `depth` bytes are equal: skips the bytes all records
// share, so long common prefixes (blank-padded fields) cost one pass instead
// of one pass per byte, then moves every record into the bucket of its next
// byte. Returns false when nothing is left to sort (already in order, or all
// equal); else *depth is the byte the buckets were made on, and begin/count
// give them. `tmp` has room for two records.
bool Partition(uint8_t* base, size_t n, size_t len, size_t* depth, uint8_t* tmp,
               size_t begin[256], size_t count[256]) {
  // Tables are mostly appended in key order (dates rise with the record),
  // so whole batches or buckets often arrive sorted; one sweep that stops
  // at the first inversion finds them.
  bool sorted = true;
  for (size_t i = 1; i < n; ++i) {
    const uint8_t* r = base + i * len;
    if (std::memcmp(r - len + *depth, r + *depth, len - *depth) > 0) {
      sorted = false;
      break;
    }
  }
  if (sorted) return false;
  size_t common = len - *depth;
  const uint8_t* first = base + *depth;
  for (size_t i = 1; i < n && common > 0; ++i) {
    common = CommonPrefix(first, base + i * len + *depth, common);
  }
  *depth += common;
  if (*depth == len) return false;  // all equal
  const size_t d0 = *depth;
  std::fill(count, count + 256, 0);
  for (size_t i = 0; i < n; ++i) ++count[base[i * len + d0]];
  size_t next[256];
  size_t sum = 0;
  for (int b = 0; b < 256; ++b) {
    begin[b] = next[b] = sum;
    sum += count[b];
  }
  for (int b = 0; b < 256; ++b) {
    const size_t end = begin[b] + count[b];
    while (next[b] < end) {
      uint8_t* r = base + next[b] * len;
      uint8_t d = r[d0];
      if (d == b) {
        ++next[b];
        continue;
      }
      // Follows the cycle from r: the entry in hand goes to the next free
      // slot of its bucket and the entry there is taken up, two copies a
      // move, until one belongs where r was.
      uint8_t* hold = tmp;
      uint8_t* spare = tmp + len;
      std::memcpy(hold, r, len);
      do {
        uint8_t* dst = base + next[d]++ * len;
        std::memcpy(spare, dst, len);
        std::memcpy(dst, hold, len);
        std::swap(hold, spare);
        d = hold[d0];
      } while (d != b);
      std::memcpy(r, hold, len);
      ++next[b];
    }
  }
  return true;
}

// Sorts n records of len bytes whose first `depth` bytes are equal.
void RadixSort(uint8_t* base, size_t n, size_t len, size_t depth,
               uint8_t* tmp) {
  size_t begin[256], count[256];
  while (n > 1) {
    if (n < kInsertionLimit) return InsertionSort(base, n, len, depth, tmp);
    if (!Partition(base, n, len, &depth, tmp, begin, count)) return;
    // Recurse into every bucket but the largest, which the loop continues
    // with, so the stack stays shallow.
    int largest = 0;
    for (int b = 1; b < 256; ++b)
      if (count[b] > count[largest]) largest = b;
    for (int b = 0; b < 256; ++b) {
      if (b != largest && count[b] > 1)
        RadixSort(base + begin[b] * len, count[b], len, depth + 1, tmp);
    }
    base += begin[largest] * len;
    n = count[largest];
    ++depth;
  }
}

// A part of the records still to sort: n records from base, equal in their
// first `depth` bytes.
struct SortTask {
  uint8_t* base;
  size_t n;
  size_t depth;
};

// Sorts on two threads: buckets are independent once made, so the largest
// part is partitioned again until no part holds more than half the records,
// and the parts are then dealt out, largest first, to whichever thread has
// less to do. No merge follows.
void SortOnTwoThreads(uint8_t* base, size_t n, size_t len, uint8_t* tmp) {
  std::vector<SortTask> tasks{{base, n, 0}};
  size_t begin[256], count[256];
  for (int rounds = 0; rounds < 8 && !tasks.empty(); ++rounds) {
    auto big = std::max_element(
        tasks.begin(), tasks.end(),
        [](const SortTask& a, const SortTask& b) { return a.n < b.n; });
    if (big->n <= n / 2) break;
    SortTask t = *big;
    tasks.erase(big);
    if (!Partition(t.base, t.n, len, &t.depth, tmp, begin, count)) continue;
    for (int b = 0; b < 256; ++b)
      if (count[b] > 1)
        tasks.push_back({t.base + begin[b] * len, count[b], t.depth + 1});
  }
  std::sort(tasks.begin(), tasks.end(),
            [](const SortTask& a, const SortTask& b) { return a.n > b.n; });
  std::vector<SortTask> mine, theirs;
  size_t mine_n = 0, theirs_n = 0;
  for (const SortTask& t : tasks) {
    if (mine_n <= theirs_n) {
      mine.push_back(t);
      mine_n += t.n;
    } else {
      theirs.push_back(t);
      theirs_n += t.n;
    }
  }
  auto run = [len](const std::vector<SortTask>& list) {
    std::vector<uint8_t> scratch(2 * len);
    for (const SortTask& t : list)
      RadixSort(t.base, t.n, len, t.depth, scratch.data());
  };
  std::thread helper;
  try {
    helper = std::thread(run, std::cref(theirs));
  } catch (const std::system_error&) {
    run(theirs);  // no second thread to be had: this one does it all
  }
  run(mine);
  if (helper.joinable()) helper.join();
}

}  // namespace

void SortEntries(uint8_t* base, size_t n, size_t len) {
  std::vector<uint8_t> tmp(2 * len);
  // Below this a second thread costs more than it saves.
  constexpr size_t kTwoThreadsFrom = 1 << 17;
  if (n >= kTwoThreadsFrom && std::thread::hardware_concurrency() > 1) {
    SortOnTwoThreads(base, n, len, tmp.data());
  } else {
    RadixSort(base, n, len, 0, tmp.data());
  }
}

void KeySorter::SortBatch() {
  SortEntries(batch_.data(), batch_.size() / entry_len_, entry_len_);
  batch_pos_ = 0;
}

Status KeySorter::SpillBatch() {
  SortBatch();
  // The run disappears with its handle, however the process ends.
  auto file = platform::CreateScratchFile(temp_dir_);
  if (!file.ok())
    return Status::IOError("cannot create a sort run: " +
                           file.status().message());
  auto run = std::make_unique<Run>();
  run->file = std::move(*file);
  // The batch is sorted in place: one sequential write.
  if (batch_.size() > 0) {
    Status s = run->file->WriteAt(0, batch_.data(), batch_.size());
    if (!s.ok())
      return Status::IOError("writing a sort run failed: " + s.message());
  }
  runs_.push_back(std::move(run));
  batch_.Truncate(0);
  return Status::OK();
}

Status KeySorter::Finish() {
  if (finished_) return Status::OK();
  finished_ = true;
  if (dictionary_) {
    dictionary_->Finish();
    return Status::OK();
  }
  if (runs_.empty()) {
    SortBatch();
    return Status::OK();
  }
  if (batch_.size() > 0) {
    Status s = SpillBatch();
    if (!s.ok()) return s;
  }
  batch_.Clear();
  const size_t len = entry_len_;
  for (auto& run : runs_) {
    run->read_at = 0;
    run->buffer.resize(std::max<size_t>(1 << 16, 4 * len));
    auto more = run->Advance(len);
    if (!more.ok()) return more.status();
    if (*more) heap_.push_back(run.get());
  }
  auto greater = [len](Run* a, Run* b) {
    return std::memcmp(a->current, b->current, len) > 0;
  };
  std::make_heap(heap_.begin(), heap_.end(), greater);
  return Status::OK();
}

Result<bool> KeySorter::Next(const uint8_t** key, uint32_t* recno) {
  if (dictionary_) return dictionary_->Next(key, recno);
  const uint8_t* e = nullptr;
  if (runs_.empty()) {
    if (batch_pos_ >= batch_.size()) return false;
    e = batch_.data() + batch_pos_;
    batch_pos_ += entry_len_;
  } else {
    const size_t len = entry_len_;
    auto greater = [len](Run* a, Run* b) {
      return std::memcmp(a->current, b->current, len) > 0;
    };
    // The entry handed out last time is still the top of its run: advance it
    // now.
    if (batch_pos_ == 1 && !heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), greater);
      Run* top = heap_.back();
      auto more = top->Advance(len);
      if (!more.ok()) return more.status();
      if (*more) {
        std::push_heap(heap_.begin(), heap_.end(), greater);
      } else {
        heap_.pop_back();
      }
    }
    if (heap_.empty()) return false;
    batch_pos_ = 1;
    e = heap_.front()->current;
  }
  *key = e;
  *recno = DecodeBE32(e + key_len_);
  return true;
}

}  // namespace pamiro::cdx
