// A growable array of plain values whose large buffers come straight from the
// system (platform::AllocateLargeBlock, in huge pages where there are any),
// so filling tens of megabytes costs few page faults. Small buffers come from
// the heap. Growing copies the values over, as a vector does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/large_block.h"

namespace pamiro::cdx {

template <typename T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  LargeArray() = default;
  ~LargeArray() { Free(); }
  LargeArray(LargeArray&& other) noexcept { *this = std::move(other); }
  LargeArray& operator=(LargeArray&& other) noexcept {
    if (this != &other) {
      Free();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  // Room for n values in all. Throws std::bad_alloc when there is none.
  void Reserve(size_t n) {
    if (n <= capacity_) return;
    size_t mapped = 0;
    T* bigger = Allocate(n, &mapped);
    if (size_ > 0) std::memcpy(bigger, data_, size_ * sizeof(T));
    Free();
    data_ = bigger;
    capacity_ = n;
    mapped_ = mapped;
  }
  // Appends `count` values left to the caller to fill; returns the first.
  T* Extend(size_t count) {
    if (size_ + count > capacity_)
      Reserve(std::max<size_t>(size_ + count, 2 * capacity_ + 1024));
    T* at = data_ + size_;
    size_ += count;
    return at;
  }
  void PushBack(const T& value) { *Extend(1) = value; }
  // Keeps the first n values and the memory. REQUIRES: n <= size().
  void Truncate(size_t n) { size_ = n; }
  // Gives the memory back.
  void Clear() {
    Free();
    size_ = capacity_ = 0;
  }

 private:
  static T* Allocate(size_t n, size_t* mapped) {
    const size_t bytes = n * sizeof(T);
    constexpr size_t kFromSystemAtLeast = 4u << 20;
    if (bytes >= kFromSystemAtLeast) {
      if (void* p = platform::AllocateLargeBlock(bytes, mapped))
        return static_cast<T*>(p);
    }
    *mapped = 0;
    void* p = std::malloc(bytes > 0 ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void Free() {
    if (!data_) return;
    if (mapped_ > 0) {
      platform::FreeLargeBlock(data_, mapped_);
    } else {
      std::free(data_);
    }
    data_ = nullptr;
    mapped_ = 0;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t mapped_ = 0;
};

}  // namespace pamiro::cdx
