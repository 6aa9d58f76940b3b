#include "platform/jobs/scratch_array.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

// Idle scratch buffers are poisoned under AddressSanitizer, so a span kept
// past its ScratchArray (or read past its size) is reported where it happens.
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace engine {
namespace jobs_detail {

// Scratch pool: a few idle buffers handed out best-fit. Capacities are powers
// of two so that a count that drifts from frame to frame still fits.

namespace {

constexpr std::size_t kMaxIdleBuffers = 16;
constexpr std::size_t kMinBufferBytes = 4096;

struct ScratchPool {
  ScratchPool() { idle.reserve(kMaxIdleBuffers); }
  std::mutex mutex;
  std::vector<ScratchBlock> idle;  // never above kMaxIdleBuffers, so push_back never allocates
  std::atomic<std::size_t> allocations{0};
};

// Never destroyed: a ScratchArray in a static may go back after exit-time
// destructors have run.
ScratchPool& scratchPool() {
  static ScratchPool* pool = new ScratchPool;
  return *pool;
}

void freeBlock(ScratchBlock block) noexcept {
  ASAN_UNPOISON_MEMORY_REGION(block.data, block.capacity);
  ::operator delete(block.data, std::align_val_t{kScratchAlignment});
}

}  // namespace

ScratchBlock acquireScratch(std::size_t bytes) {
  if (bytes == 0) return {};
  ScratchPool& pool = scratchPool();
  {
    std::lock_guard lock(pool.mutex);
    auto best = pool.idle.end();
    for (auto it = pool.idle.begin(); it != pool.idle.end(); ++it) {
      if (it->capacity >= bytes && (best == pool.idle.end() || it->capacity < best->capacity)) best = it;
    }
    if (best != pool.idle.end()) {
      ScratchBlock block = *best;
      *best = pool.idle.back();
      pool.idle.pop_back();
      ASAN_UNPOISON_MEMORY_REGION(block.data, bytes);
      return block;
    }
  }
  const std::size_t capacity =
      bytes > std::numeric_limits<std::size_t>::max() / 2 ? bytes : std::bit_ceil(std::max(bytes, kMinBufferBytes));
  ScratchBlock block{static_cast<std::byte*>(::operator new(capacity, std::align_val_t{kScratchAlignment})), capacity};
  pool.allocations.fetch_add(1, std::memory_order_relaxed);
  ASAN_POISON_MEMORY_REGION(block.data + bytes, capacity - bytes);
  return block;
}

void releaseScratch(ScratchBlock block) noexcept {
  if (!block.data) return;
  ASAN_POISON_MEMORY_REGION(block.data, block.capacity);
  ScratchPool& pool = scratchPool();
  {
    std::lock_guard lock(pool.mutex);
    if (pool.idle.size() < kMaxIdleBuffers) {
      pool.idle.push_back(block);
      return;
    }
    // Full: keep the biggest buffers, they serve every smaller request too.
    auto smallest = std::min_element(pool.idle.begin(), pool.idle.end(),
                                     [](const ScratchBlock& a, const ScratchBlock& b) { return a.capacity < b.capacity; });
    if (smallest->capacity < block.capacity) std::swap(*smallest, block);
  }
  freeBlock(block);
}

}  // namespace jobs_detail

ScratchPoolStats scratchPoolStats() {
  auto& pool = jobs_detail::scratchPool();
  std::lock_guard lock(pool.mutex);
  ScratchPoolStats stats;
  stats.allocations = pool.allocations.load(std::memory_order_relaxed);
  stats.idleBuffers = pool.idle.size();
  for (const auto& block : pool.idle) stats.idleBytes += block.capacity;
  return stats;
}

void trimScratchPool() {
  auto& pool = jobs_detail::scratchPool();
  std::vector<jobs_detail::ScratchBlock> idle;
  idle.reserve(jobs_detail::kMaxIdleBuffers);
  {
    std::lock_guard lock(pool.mutex);
    idle.swap(pool.idle);
  }
  for (const auto& block : idle) jobs_detail::freeBlock(block);
}

}  // namespace engine
