// Helpers the detector's files share.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace prenna {

// t - s without overflow: the difference saturates at the int64 ends.
inline std::int64_t seconds_since(std::int64_t t, std::int64_t s) {
  std::int64_t d = 0;
  if (__builtin_sub_overflow(t, s, &d)) {
    return t > s ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return d;
}

// |row - mid| in rows.
inline double row_distance(std::int64_t row, double mid) { return std::fabs(static_cast<double>(row) - mid); }

// Drops the items whose flag is set, keeping the order of the rest.
template <class T>
void erase_marked(std::vector<T>& items, const std::vector<bool>& marked) {
  std::size_t out = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (marked[k]) continue;
    if (out != k) items[out] = std::move(items[k]);
    ++out;
  }
  items.resize(out);
}

}  // namespace prenna
