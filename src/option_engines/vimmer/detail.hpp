// Snapshot reading shared by the unusual-activity engine's files.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace vimmer::detail {

// ValueError naming `k` when the snapshot lacks it.
using quendal::require;

// The snapshot's time truncated toward zero; the key is required.
std::int64_t whole_ts(const quendal::ChainSnapshot& snap);

// a + b (a - b) for the whole-number sums (lots, premiums, times); a sum beyond 64 bits is a
// ValueError naming `what`, never a wrapped total.
std::int64_t add_whole(std::int64_t a, std::int64_t b, std::string_view what);
std::int64_t sub_whole(std::int64_t a, std::int64_t b, std::string_view what);

// x rounded half to even as a whole number; a value beyond 64 bits is a ValueError naming
// `what`, never 0.
std::int64_t whole_of(double x, std::string_view what);

// A stored value as the snapshot holds it: whole-number columns come back as integers.
common::Json stored(double v, bool whole);

}  // namespace vimmer::detail
