// Order statistics of a list of figures: the median and linearly interpolated percentiles.
#pragma once

#include <vector>

namespace marnix {

// The middle value, the mean of the middle two for an even count; 0.0 for no values.
double median(std::vector<double> values);

// The q-th percentile (0..100) between the two nearest ranks, rank h = (N - 1) q / 100;
// 0.0 for no values.
double percentile(std::vector<double> values, double q);

}  // namespace marnix
