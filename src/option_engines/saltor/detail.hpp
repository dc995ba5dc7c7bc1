// Snapshot reading and reply numbers shared by the expiry engine's files.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace saltor::detail {

using quendal::ChainSnapshot;
using quendal::Column;
using quendal::Key;

// ValueError naming `k` when the snapshot lacks it.
using quendal::require;

// The snapshot's spot, required and finite.
double spot_of(const ChainSnapshot& snap);

// The snapshot's side record ("ce" or "pe"), required.
const quendal::Side& side_of(const ChainSnapshot& snap, Key side);

// Entry `i` of a side's column; ValueError naming the column when it is too short.
double entry(const Column& col, std::size_t i, std::string_view side, std::string_view field);

// A number is set when present, not null and not zero.
inline bool is_set(const std::optional<double>& v) { return v && !quendal::is_null(*v) && *v != 0.0; }
inline bool is_set(double v) { return !quendal::is_null(v) && v != 0.0; }

// The forward when set, else the spot.
double forward_of(const ChainSnapshot& snap);
// The snapshot's own `T` when set, else 0.0.
double t_of(const ChainSnapshot& snap);

// Exact half-even rounding; a NaN or infinity becomes null.
common::Json rounded(double x, int digits);
common::Json rounded(const std::optional<double>& x, int digits);

// A stored value as the snapshot holds it: whole-number columns come back as integers.
common::Json stored(double v, bool whole);
// Whether the number (or every strike) of key `k` came as a whole number.
bool whole_key(const ChainSnapshot& snap, Key k);
bool whole_column(const quendal::Side& side, std::size_t column);

}  // namespace saltor::detail
