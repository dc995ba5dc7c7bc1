#include "common/big_storage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace common {
namespace {

// Small, exactly one huge page, and one past it: each block is writable end to end and
// aligned for any element.
TEST(BigStorage, BlocksOfEverySizeHoldTheirBytes) {
  for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{2} << 20,
                            (std::size_t{2} << 20) + 1}) {
    std::shared_ptr<void> block = allocate_storage(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % alignof(std::max_align_t), 0U) << bytes;
    if (bytes > 0) {
      std::memset(block.get(), 0x5a, bytes);
      EXPECT_EQ(static_cast<unsigned char*>(block.get())[bytes - 1], 0x5a) << bytes;
    }
  }
}

TEST(BigStorage, ImpossibleSizesAreRefused) {
  EXPECT_THROW(allocate_storage(static_cast<std::size_t>(-1)), std::bad_alloc);
  BigAllocator<double> a;
  EXPECT_THROW(a.allocate(static_cast<std::size_t>(-1) / 4), std::bad_alloc);
}

// A vector on these blocks grows across the huge-page size and keeps its values.
TEST(BigStorage, VectorGrowsAcrossTheHugePageSize) {
  BigVector<std::int64_t> v;
  const std::size_t n = (std::size_t{3} << 20) / sizeof(std::int64_t);
  for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<std::int64_t>(i) * 3);
  ASSERT_EQ(v.size(), n);
  for (std::size_t i = 0; i < n; i += 4099) ASSERT_EQ(v[i], static_cast<std::int64_t>(i) * 3) << i;
  EXPECT_EQ(v.back(), static_cast<std::int64_t>(n - 1) * 3);
}

}  // namespace
}  // namespace common
