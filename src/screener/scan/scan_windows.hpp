// The scan engine's rescanned windows, several bars side by side: each bar's window keeps
// its own values and operations in bar order; the lanes only let the windows overlap.
#pragma once

#include <span>

namespace screener::detail {

// The instructions the windows take: the widest the processor has, or the two-lane form
// every x86-64 processor runs. Both give the same values.
enum class Lanes { best, portable };

// Each span holds one value per bar. For every bar i >= 13 the highest high and lowest low of bars i - 13 to i, taken as
// py_max and py_min from the oldest bar on; earlier bars are left as they are.
void window_extremes(std::span<const double> h, std::span<const double> lo, std::span<double> hh,
                     std::span<double> ll, Lanes lanes = Lanes::best);

// For every bar i >= 19 the compensated mean of xs over bars i - 19 to i and the compensated
// mean of the distances from it; earlier bars are left as they are.
void window_deviations(std::span<const double> xs, std::span<double> mean, std::span<double> dev,
                       Lanes lanes = Lanes::best);

}  // namespace screener::detail
