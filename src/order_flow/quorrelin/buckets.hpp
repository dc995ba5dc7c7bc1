// Bucketing times into chart bars: a positive interval, floor division, and sums that are
// checked against the 64-bit range instead of wrapping; the arrays bars read.
#pragma once

#include <cstdint>

namespace quorrelin {
struct Samples;
}

namespace quorrelin::detail {

// ValueError unless `interval` is above 0.
void check_interval(std::int64_t interval);
// floor((t + offset) / interval); ValueError when t + offset leaves the 64-bit range.
std::int64_t bucket_of(std::int64_t t, std::int64_t offset, std::int64_t interval);
// The start of a bucket, bucket x interval - offset; ValueError outside the 64-bit range.
std::int64_t bucket_start(std::int64_t bucket, std::int64_t offset, std::int64_t interval);

// ValueError naming t and offset: their sum leaves the 64-bit range.
[[noreturn]] void time_out_of_range(std::int64_t t, std::int64_t offset);

// t + offset; ValueError when it leaves the 64-bit range.
inline std::int64_t shifted_time(std::int64_t t, std::int64_t offset) {
  std::int64_t shifted = 0;
  if (__builtin_add_overflow(t, offset, &shifted)) time_out_of_range(t, offset);
  return shifted;
}

// bucket_of for a run of times: it keeps how far the latest bucket reaches below and above
// the time it was found for, so a time in the same bucket costs compares, not a division.
class BucketCursor {
 public:
  // `interval` must be positive (check_interval).
  BucketCursor(std::int64_t offset, std::int64_t interval) : offset_(offset), interval_(interval) {}

  // bucket_of(t, offset, interval), with its errors.
  std::int64_t bucket(std::int64_t t) {
    const std::int64_t shifted = shifted_time(t, offset_);
    if (!known_ || !near(shifted)) find(shifted);
    return bucket_;
  }

 private:
  // Unsigned distances are exact for any two 64-bit values.
  bool near(std::int64_t shifted) const {
    const auto at = static_cast<std::uint64_t>(shifted), ref = static_cast<std::uint64_t>(ref_);
    return shifted >= ref_ ? at - ref <= above_ : ref - at <= below_;
  }
  void find(std::int64_t shifted);

  std::int64_t offset_, interval_;
  bool known_ = false;
  std::int64_t bucket_ = 0;
  std::int64_t ref_ = 0;                     // the shifted time bucket_ was found for
  std::uint64_t below_ = 0, above_ = 0;      // the bucket's reach below and above ref_
};

// ValueError naming t, p and v when those three differ in length.
void check_price_volume_lengths(const Samples& s);

}  // namespace quorrelin::detail
