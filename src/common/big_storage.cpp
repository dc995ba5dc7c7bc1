/*
 * Hands out raw blocks from two sources: operator new below 2 MiB, and huge-page aligned memory
 * from there on.
 */
#include "common/big_storage.hpp"

#include <sys/mman.h>

#include <cstdlib>

namespace common {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool is_big(std::size_t bytes) { return bytes >= kHugePage; }
}  // namespace

void* allocate_big_block(std::size_t bytes) {
  if (!is_big(bytes)) return ::operator new(bytes == 0 ? 1 : bytes);
  // Rounding up would overflow here.
  if (bytes > static_cast<std::size_t>(-1) - kHugePage) throw std::bad_alloc();
  // Whole huge pages, so 2 MiB and one byte takes 4 MiB.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (!p) throw std::bad_alloc();
  // Only advice: without huge pages the block works the same.
  ::madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

// The size alone tells which source the block came from, so it must be the one asked for, not the
// rounded one.
void release_big_block(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (is_big(bytes)) {
    std::free(block);
  } else {
    ::operator delete(block);
  }
}

std::shared_ptr<void> allocate_storage(std::size_t bytes) {
  void* p = allocate_big_block(bytes);
  try {
    return std::shared_ptr<void>(p, [bytes](void* q) { release_big_block(q, bytes); });
  } catch (...) {
    release_big_block(p, bytes);
    throw;
  }
}

}  // namespace common
