/*
 * Hands out raw, reference-counted blocks whose deleter matches the way each was allocated: plain
 * `operator new` below 2 MiB, huge-page-aligned memory from there up.
 */
#include "order_flow/pellum/trade_arrays.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace pellum::detail {

namespace {
constexpr std::size_t kHugePage = 2u << 20;
}

std::shared_ptr<void> allocate_storage(std::size_t bytes) {
  if (bytes < kHugePage) {
    return std::shared_ptr<void>(::operator new(bytes == 0 ? 1 : bytes), [](void* p) { ::operator delete(p); });
  }
  // Rounded up to whole huge pages: 3 MiB becomes 4 MiB.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (!p) throw std::bad_alloc();
  // Only advice: without huge pages the block works the same.
  ::madvise(p, rounded, MADV_HUGEPAGE);
  return std::shared_ptr<void>(p, [](void* q) { std::free(q); });
}

}  // namespace pellum::detail
