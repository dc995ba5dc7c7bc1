// The stretches of a session day that have no recorded minute, for the day fill job.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "option_data/snapshot/constants.hpp"

namespace quendal {

using Span = std::pair<std::int64_t, std::int64_t>;  // first and last missing minute start

// The holes longer than `gap` seconds among `stamps` (the recorded minutes' times) from the
// 09:15 IST open of `day` to the minute before the one of `now`.
std::vector<Span> missing_spans(const std::vector<double>& stamps, const std::string& day, double now,
                                std::int64_t gap = FILL_GAP);

}  // namespace quendal
