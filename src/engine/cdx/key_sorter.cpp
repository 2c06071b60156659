// External merge sort of index entries. Batches are sorted through 16-byte
// items (the first 8 entry bytes as a big-endian integer, then the entry's
// index), which keeps most comparisons to one integer compare. Spilled runs are
// read back through 64 KB buffers and merged with a binary heap.
#include "engine/cdx/key_sorter.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pamiro::cdx {

struct KeySorter::Run {
  FILE* file = nullptr;
  std::vector<uint8_t> buffer;
  size_t pos = 0, end = 0;
  const uint8_t* current = nullptr;
  ~Run() {
    if (file) std::fclose(file);
  }
  // Advances to the next entry; false at the end of the run.
  Result<bool> Advance(size_t entry_len) {
    if (pos + entry_len > end) {
      size_t left = end - pos;
      std::memmove(buffer.data(), buffer.data() + pos, left);
      size_t got =
          std::fread(buffer.data() + left, 1, buffer.size() - left, file);
      if (got == 0 && std::ferror(file))
        return Status::IOError("reading a sort run failed");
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

KeySorter::KeySorter(int key_len, size_t memory_budget, std::string temp_dir)
    : key_len_(key_len),
      entry_len_(size_t(key_len) + 4),
      temp_dir_(std::move(temp_dir)) {
  batch_limit_ = std::max<size_t>(memory_budget / (entry_len_ + 16), 64);
}

KeySorter::~KeySorter() = default;

Status KeySorter::Add(std::string_view key, uint32_t recno) {
  if (finished_ || key.size() != size_t(key_len_)) {
    return Status::InvalidArgument("key of the wrong length for its tag");
  }
  if (batch_.size() / entry_len_ >= batch_limit_) {
    Status s = SpillBatch();
    if (!s.ok()) return s;
  }
  size_t at = batch_.size();
  batch_.resize(at + entry_len_);
  std::memcpy(batch_.data() + at, key.data(), key_len_);
  for (int i = 0; i < 4; ++i)
    batch_[at + key_len_ + i] = uint8_t(recno >> (24 - 8 * i));
  ++count_;
  max_recno_ = std::max(max_recno_, recno);
  return Status::OK();
}

void KeySorter::SortBatch() {
  struct Item {
    uint64_t prefix;
    uint32_t index;
  };
  const size_t n = batch_.size() / entry_len_;
  const size_t head = std::min<size_t>(8, entry_len_);
  std::vector<Item> items(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = batch_.data() + i * entry_len_;
    uint64_t p = 0;
    for (size_t b = 0; b < 8; ++b) p = (p << 8) | (b < head ? e[b] : 0);
    items[i] = Item{p, uint32_t(i)};
  }
  const uint8_t* base = batch_.data();
  const size_t len = entry_len_;
  std::sort(items.begin(), items.end(),
            [base, len, head](const Item& a, const Item& b) {
              if (a.prefix != b.prefix) return a.prefix < b.prefix;
              return std::memcmp(base + a.index * len + head,
                                 base + b.index * len + head, len - head) < 0;
            });
  order_.resize(n);
  for (size_t i = 0; i < n; ++i) order_[i] = items[i].index;
  batch_pos_ = 0;
}

Status KeySorter::SpillBatch() {
  SortBatch();
  std::string dir = temp_dir_;
  if (dir.empty()) {
    const char* env = std::getenv("TMPDIR");
    dir = env && *env ? env : "/tmp";
  }
  std::string pattern = dir + "/cdxsort-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0)
    return Status::IOError("cannot create a sort run in " + dir + ": " +
                           std::strerror(errno));
  unlink(pattern.c_str());  // the run disappears with its last handle
  auto run = std::make_unique<Run>();
  run->file = fdopen(fd, "w+b");
  if (!run->file) {
    close(fd);
    return Status::IOError("cannot open a sort run");
  }
  std::vector<uint8_t> out;
  out.reserve(1 << 16);
  for (uint32_t idx : order_) {
    const uint8_t* e = batch_.data() + size_t(idx) * entry_len_;
    out.insert(out.end(), e, e + entry_len_);
    if (out.size() >= (1 << 16) - entry_len_) {
      if (std::fwrite(out.data(), 1, out.size(), run->file) != out.size()) {
        return Status::IOError("writing a sort run failed");
      }
      out.clear();
    }
  }
  if (!out.empty() &&
      std::fwrite(out.data(), 1, out.size(), run->file) != out.size()) {
    return Status::IOError("writing a sort run failed");
  }
  if (std::fflush(run->file) != 0)
    return Status::IOError("writing a sort run failed");
  runs_.push_back(std::move(run));
  batch_.clear();
  order_.clear();
  return Status::OK();
}

Status KeySorter::Finish() {
  if (finished_) return Status::OK();
  finished_ = true;
  if (runs_.empty()) {
    SortBatch();
    return Status::OK();
  }
  if (!batch_.empty()) {
    Status s = SpillBatch();
    if (!s.ok()) return s;
  }
  batch_.shrink_to_fit();
  const size_t len = entry_len_;
  for (auto& run : runs_) {
    if (std::fseek(run->file, 0, SEEK_SET) != 0)
      return Status::IOError("rewinding a sort run failed");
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
  const uint8_t* e = nullptr;
  if (runs_.empty()) {
    if (batch_pos_ >= order_.size()) return false;
    e = batch_.data() + size_t(order_[batch_pos_++]) * entry_len_;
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
  *recno = (uint32_t(e[key_len_]) << 24) | (uint32_t(e[key_len_ + 1]) << 16) |
           (uint32_t(e[key_len_ + 2]) << 8) | e[key_len_ + 3];
  return true;
}

}  // namespace pamiro::cdx
