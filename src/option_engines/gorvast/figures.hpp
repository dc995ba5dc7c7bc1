// Reading a snapshot's numbers as the trap map needs them, and the reply's rounding.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "common/value/json.hpp"
#include "option_data/quendal.hpp"

namespace gorvast::detail {

// ValueError naming the first of `keys` the snapshot lacks.
void require(const quendal::ChainSnapshot& snap, std::initializer_list<quendal::Key> keys);

// A column entry: none for null (NaN) or past the end of the column.
std::optional<double> entry(std::span<const double> column, std::size_t i);

// A present, non-null, non-zero number.
std::optional<double> usable(std::optional<double> v);

// The snapshot's T, 0.0 when missing, null or 0.
double time_left(const quendal::ChainSnapshot& snap);

// A number as the snapshot listed it: an integer when it came as one; null for NaN.
common::Json listed(double v, bool whole);
// The snapshot's spot as listed.
common::Json listed_spot(const quendal::ChainSnapshot& snap);
// True when the snapshot's strikes came as JSON integers.
bool whole_strikes(const quendal::ChainSnapshot& snap);

// ts cut toward zero to whole seconds; ValueError when not finite.
std::int64_t whole_ts(const quendal::ChainSnapshot& snap);

// Half to even to an integer; ValueError naming `what` when not finite.
std::int64_t whole(double v, const char* what);

// Half-even `digits` decimals; null for none or a value that is not finite.
common::Json decimals(std::optional<double> v, int digits);

}  // namespace gorvast::detail
