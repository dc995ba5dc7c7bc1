/*
 * Turns raw snapshot numbers into optionals, whole seconds or JSON values, so that the replay and
 * the reply treat missing, null and zero alike. Bad input either becomes none or null, or raises
 * ValueError where no result could stand without it.
 */
#include "option_engines/gorvast/figures.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"

namespace gorvast::detail {

namespace {

// Each key owns the bit at its enum value, so reordering the enum moves the marks.
bool whole_key(const quendal::ChainSnapshot& snap, quendal::Key k) {
  return ((snap.whole_keys >> static_cast<unsigned>(k)) & 1U) != 0;
}

}  // namespace

void require(const quendal::ChainSnapshot& snap, std::initializer_list<quendal::Key> keys) {
  for (const quendal::Key k : keys) {
    if (!snap.has(k)) throw common::ValueError(fmt::format("The chain snapshot lacks \"{}\".", quendal::key_name(k)));
  }
}

std::optional<double> entry(std::span<const double> column, std::size_t i) {
  // The bound is tested first, so a short column is never read past its end.
  if (i >= column.size() || quendal::is_null(column[i])) return std::nullopt;
  return column[i];
}

std::optional<double> usable(std::optional<double> v) {
  // Zero counts as absent: a fwd of 0 makes the replay fall back to spot.
  if (!v || quendal::is_null(*v) || *v == 0.0) return std::nullopt;
  return v;
}

double time_left(const quendal::ChainSnapshot& snap) { return usable(snap.T).value_or(0.0); }

common::Json listed(double v, bool whole) {
  if (quendal::is_null(v)) return nullptr;
  // The mark alone is not enough: a marked 22000 is listed as 22000, but a marked 22000.5 stays a
  // double.
  if (whole && std::isfinite(v) && v == std::trunc(v)) {
    if (const std::optional<std::int64_t> i = common::to_int64(v)) return *i;
  }
  return v;
}

common::Json listed_spot(const quendal::ChainSnapshot& snap) {
  return listed(snap.spot, whole_key(snap, quendal::Key::spot));
}

bool whole_strikes(const quendal::ChainSnapshot& snap) { return whole_key(snap, quendal::Key::strikes); }

std::int64_t whole_ts(const quendal::ChainSnapshot& snap) {
  const std::optional<std::int64_t> t = common::to_int64(snap.ts);
  if (!t) throw common::ValueError("The chain snapshot's \"ts\" must be a finite number of epoch seconds.");
  return *t;
}

std::int64_t whole(double v, const char* what) {
  const std::optional<std::int64_t> i = common::round_to_int(v);
  if (!i) throw common::ValueError(fmt::format("The trap map's {} is not a finite number.", what));
  return *i;
}

common::Json decimals(std::optional<double> v, int digits) {
  // JSON has no NaN or infinity, so both become null before rounding.
  if (!v || !std::isfinite(*v)) return nullptr;
  return common::round_to(*v, digits);
}

}  // namespace gorvast::detail
