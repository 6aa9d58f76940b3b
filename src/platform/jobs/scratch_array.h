#pragma once
// Per-frame scratch arrays: the copied inputs and the result slots of one
// frame's jobs, taken from a pool of reused buffers instead of the heap.
#include <cassert>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace engine {

// Bytes; a cache line, so two arrays filled by different workers never share one.
inline constexpr std::size_t kScratchAlignment = 64;

struct ScratchPoolStats {
  std::size_t allocations = 0;  // buffers ever allocated by the pool
  std::size_t idleBuffers = 0;  // buffers waiting for the next ScratchArray
  std::size_t idleBytes = 0;
};
ScratchPoolStats scratchPoolStats();
// Frees the idle buffers, e.g. after a scene with many more objects unloads.
void trimScratchPool();

namespace jobs_detail {
struct ScratchBlock {
  std::byte* data = nullptr;
  std::size_t capacity = 0;  // bytes
};
ScratchBlock acquireScratch(std::size_t bytes);
void releaseScratch(ScratchBlock block) noexcept;
}  // namespace jobs_detail

// A temporary array of n value-initialised (zeroed) elements for one frame's
// jobs. Its buffer comes from a pool and goes back when the array is
// destroyed, so taking one every frame does not allocate. Any thread may take
// and drop them. Move-only; a span taken from it is valid until the array is
// destroyed or moved from.
template <class T>
class ScratchArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "ScratchArray holds plain values (numbers, vectors, indices): its pooled memory is reused "
                "without running destructors. Use std::vector for other types.");
  static_assert(alignof(T) <= kScratchAlignment, "ScratchArray element is over-aligned for the scratch pool");

 public:
  ScratchArray() noexcept = default;
  explicit ScratchArray(std::size_t n) : size_(n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::length_error("ScratchArray too large");
    if (n == 0) return;
    block_ = jobs_detail::acquireScratch(n * sizeof(T));
    if constexpr (std::is_trivially_default_constructible_v<T>) {
      // Start the elements' lifetimes (no code runs), then zero them in one
      // memset: the element-wise value-initialisation does not vectorise.
      data_ = ::new (static_cast<void*>(block_.data)) T[n];
      std::memset(static_cast<void*>(data_), 0, n * sizeof(T));
    } else {
      data_ = reinterpret_cast<T*>(block_.data);
      std::uninitialized_value_construct_n(data_, n);
    }
  }
  ScratchArray(ScratchArray&& other) noexcept
      : block_(std::exchange(other.block_, {})),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  ScratchArray& operator=(ScratchArray&& other) noexcept {
    if (this != &other) {
      jobs_detail::releaseScratch(std::exchange(block_, std::exchange(other.block_, {})));
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~ScratchArray() { jobs_detail::releaseScratch(block_); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  std::span<T> span() noexcept { return {data_, size_}; }
  std::span<const T> span() const noexcept { return {data_, size_}; }
  operator std::span<T>() noexcept { return span(); }
  operator std::span<const T>() const noexcept { return span(); }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }

  T& operator[](std::size_t i) noexcept {
    assert(i < size_ && "ScratchArray index out of range (a moved-from array has size 0)");
    return data_[i];
  }
  const T& operator[](std::size_t i) const noexcept {
    assert(i < size_ && "ScratchArray index out of range (a moved-from array has size 0)");
    return data_[i];
  }

 private:
  jobs_detail::ScratchBlock block_;
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace engine
