#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "order_flow/footprint/footprint.hpp"

namespace footprint {

namespace {

constexpr double kSteps[] = {1.0, 2.0, 2.5, 5.0, 10.0};
constexpr double kFinest = 1e-9;

// The median of the positive ranges (the mean of the two middle ones for an even count);
// 0 when no range is positive.
double median_range(std::span<const double> highs, std::span<const double> lows) {
  std::vector<double> ranges;
  ranges.reserve(highs.size());
  for (std::size_t i = 0; i < highs.size(); ++i) {
    const double r = highs[i] - lows[i];
    if (r > 0.0) ranges.push_back(r);
  }
  if (ranges.empty()) return 0.0;
  const std::size_t mid = ranges.size() / 2;
  std::nth_element(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(mid), ranges.end());
  const double upper = ranges[mid];
  if (ranges.size() % 2 == 1) return upper;
  const double lower = *std::max_element(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) / 2.0;
}

}  // namespace

double nice_row(double raw, double tick) {
  // Left to right, a candidate wins only when strictly greater: a NaN tick drops out, a NaN
  // raw stays.
  double height = raw;
  if (tick > height) height = tick;
  if (kFinest > height) height = kFinest;
  if (!std::isfinite(height)) {
    throw common::ValueError("The footprint row size needs a finite height and tick.");
  }
  const int exponent = static_cast<int>(std::floor(std::log10(height)));
  const double scale = std::pow(10.0, exponent);
  const double base = height / scale;
  double step = kSteps[4];
  for (double s : kSteps) {
    if (base <= s + 1e-9) {
      step = s;
      break;
    }
  }
  double row = step * scale;
  if (tick != 0.0 && tick > 0.0) {
    const double ticks = std::nearbyint(row / tick) * tick;
    row = ticks > tick ? ticks : tick;
  }
  // A height near the top of the double range, or a tick so fine that the count of ticks
  // overflows, leaves no row size to hand back.
  if (!std::isfinite(row)) {
    throw common::ValueError("The footprint row size needs a finite height and tick.");
  }
  return common::round_significant(row, 10);
}

double auto_row(std::span<const double> highs, std::span<const double> lows, double tick,
                std::int64_t target_rows) {
  if (highs.size() != lows.size()) {
    throw common::ValueError("The footprint needs one low for every high.");
  }
  const double median = median_range(highs, lows);
  if (median != 0.0) {
    if (target_rows == 0) throw common::ValueError("The footprint needs at least 1 row across a bar.");
    return nice_row(median / static_cast<double>(target_rows), tick);
  }
  return tick != 0.0 ? nice_row(tick, tick) : nice_row(1.0, tick);
}

}  // namespace footprint
