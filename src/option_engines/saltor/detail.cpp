/*
 * Reads values out of a chain snapshot and turns numbers into reply JSON. Required values go
 * through `require` first and raise an error when absent, while the forward and T fall back when
 * not set. On the way out, numbers are either rounded or given back in the integer or float form
 * they came in, as recorded in the snapshot's bit masks.
 */
#include "option_engines/saltor/detail.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"

namespace saltor::detail {

double spot_of(const ChainSnapshot& snap) {
  require(snap, Key::spot);
  if (!std::isfinite(snap.spot)) throw common::ValueError("The chain snapshot's spot must be a number.");
  return snap.spot;
}

// The reference points into `snap`, so the snapshot must outlive it. Any key other than ce selects
// the put side.
const quendal::Side& side_of(const ChainSnapshot& snap, Key side) {
  require(snap, side);
  return side == Key::ce ? snap.ce : snap.pe;
}

double entry(const Column& col, std::size_t i, std::string_view side, std::string_view field) {
  if (i >= col.size())
    throw common::ValueError(fmt::format("The chain's {} {} list is shorter than its strikes.", side, field));
  return col[i];
}

// The spot is required only when the forward is not set, so a snapshot with a forward but no spot
// still works.
double forward_of(const ChainSnapshot& snap) { return is_set(snap.fwd) ? *snap.fwd : spot_of(snap); }

double t_of(const ChainSnapshot& snap) { return is_set(snap.T) ? *snap.T : 0.0; }

// JSON has no NaN or infinity, so null stands in for them.
common::Json rounded(double x, int digits) {
  if (!std::isfinite(x)) return nullptr;
  return common::round_to(x, digits);
}

common::Json rounded(const std::optional<double>& x, int digits) {
  return x ? rounded(*x, digits) : common::Json(nullptr);
}

common::Json stored(double v, bool whole) {
  if (quendal::is_null(v)) return nullptr;
  // Columns hold doubles, so a whole 1000.0 goes back out as 1000, while 0.5 stays a double. The
  // finite test is needed because infinity equals its own trunc; a value that to_int64 can't
  // convert is returned as a double below.
  if (whole && std::isfinite(v) && v == std::trunc(v)) {
    if (auto i = common::to_int64(v)) return *i;
  }
  return v;
}

// Each key owns the bit at its enum value: a key with value 3 is tested by shifting right 3 places
// and keeping the lowest bit.
bool whole_key(const ChainSnapshot& snap, Key k) { return (snap.whole_keys >> static_cast<unsigned>(k)) & 1U; }

bool whole_column(const quendal::Side& side, std::size_t column) { return (side.whole_columns >> column) & 1U; }

}  // namespace saltor::detail
