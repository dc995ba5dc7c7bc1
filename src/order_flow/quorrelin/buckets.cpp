/*
 * Turns times into bucket numbers and back, throwing a ValueError for a sum or product past 64
 * bits. The cursor's search stores a bucket together with its reach around the time just looked
 * up, which later lookups compare against.
 */
#include "order_flow/quorrelin/buckets.hpp"

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"

namespace quorrelin::detail {

void time_out_of_range(std::int64_t t, std::int64_t offset) {
  throw common::ValueError(fmt::format("The time {} with the offset {} leaves the 64-bit range.", t, offset));
}

void check_interval(std::int64_t interval) {
  if (interval <= 0) {
    throw common::ValueError(fmt::format("The bar interval must be a positive whole number, not {}.", interval));
  }
}

std::int64_t bucket_of(std::int64_t t, std::int64_t offset, std::int64_t interval) {
  return common::floor_div(shifted_time(t, offset), interval);
}

// The reach below is shifted's floor remainder, exact in wrapping arithmetic though
// bucket x interval itself may lie past the 64-bit range.
void BucketCursor::find(std::int64_t shifted) {
  bucket_ = common::floor_div(shifted, interval_);
  // For a shifted time of -1 and an interval of 60 the bucket is -1, so below_ is -1 + 60 = 59 and
  // above_ is 60 - 1 - 59 = 0: the time is the last one in its bucket.
  below_ = static_cast<std::uint64_t>(shifted) - static_cast<std::uint64_t>(bucket_) * static_cast<std::uint64_t>(interval_);
  above_ = static_cast<std::uint64_t>(interval_) - 1 - below_;
  ref_ = shifted;
  known_ = true;
}

std::int64_t bucket_start(std::int64_t bucket, std::int64_t offset, std::int64_t interval) {
  std::int64_t scaled = 0;
  std::int64_t start = 0;
  if (__builtin_mul_overflow(bucket, interval, &scaled) || __builtin_sub_overflow(scaled, offset, &start)) {
    throw common::ValueError(
        fmt::format("The bar of bucket {} with the interval {} and the offset {} leaves the 64-bit range.", bucket,
                    interval, offset));
  }
  return start;
}

}  // namespace quorrelin::detail
