// Storage for large arrays of plain numbers. Blocks of 2 MiB and more are aligned to and
// advised for huge pages, so writing a day of trades or orders into new memory does not
// spend its time faulting in 4 KiB pages one by one.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace common {

// Uninitialised storage for `bytes`, aligned for any fundamental type; give it back with
// release_big_block and the same `bytes`. std::bad_alloc when it cannot be had.
void* allocate_big_block(std::size_t bytes);
void release_big_block(void* block, std::size_t bytes) noexcept;

// The same storage in shared ownership: freed when the last owner lets go.
std::shared_ptr<void> allocate_storage(std::size_t bytes);

// A std::vector allocator over these blocks, for arrays of trivially copyable elements.
template <class T>
struct BigAllocator {
  static_assert(std::is_trivially_copyable_v<T>);
  using value_type = T;

  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_big_block(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { release_big_block(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const BigAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

}  // namespace common
