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

// ValueError naming t, p and v when those three differ in length.
void check_price_volume_lengths(const Samples& s);

}  // namespace quorrelin::detail
