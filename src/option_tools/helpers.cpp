// Number, knob and Greeks helpers shared by every tool handler.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_tools/tolvex.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace tolvex {

namespace {

// The column `field` of side `side`; ValueError for a side or column the snapshot lacks.
const quendal::Column& column(const ChainSnapshot& snap, std::string_view side, std::string_view field) {
  const quendal::Side* s = side == "ce" ? &snap.ce : side == "pe" ? &snap.pe : nullptr;
  if (!s) throw common::ValueError(fmt::format("Unknown option side {}.", side));
  for (std::size_t i = 0; i < quendal::COLUMN_NAMES.size(); ++i) {
    if (quendal::COLUMN_NAMES[i] != field) continue;
    // A known name whose column this snapshot lacks ends the search and meets the same error as an
    // unknown name.
    if (const quendal::Column* c = s->column(i)) return *c;
    break;
  }
  throw common::ValueError(fmt::format("The chain has no {} column {}.", side, field));
}

// A whole number past the int64 range, held at the nearer end of it: a count of minutes that
// large already spans every day, so the bound gives the same buckets. NaN, infinities and
// text that does not spell a whole number stay unreadable.
std::optional<std::int64_t> saturated_whole(const Json& value) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // _whole_param calls this after py_int has failed, so an unsigned or finite float value here is
  // already past the int64 range. That order is a precondition: an unsigned 5 would also come back
  // as kMax.
  if (value.is_number_unsigned()) return kMax;
  if (value.is_number_float()) {
    const double x = value.get<double>();
    if (!std::isfinite(x)) return std::nullopt;
    return x < 0 ? kMin : kMax;
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view t = common::strip(value.get_ref<const std::string&>());
  const bool negative = !t.empty() && t.front() == '-';
  // One sign is taken off and the rest must be digits, so "+-99" still has a sign and "-" has
  // nothing left; both are refused.
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return negative ? kMin : kMax;
}

// A value present, and neither null nor 0.
bool usable(const std::optional<double>& v) { return v && !quendal::is_null(*v) && *v != 0.0; }

quendal::SideGreeks side_greeks(const ChainSnapshot& snap, const quendal::Side& side, double F, double T, double r,
                                dunmere::OptionType type) {
  quendal::SideGreeks g;
  const std::size_t n = std::min(snap.strikes.size(), side.iv.size());
  for (auto* list : {&g.delta, &g.gamma, &g.theta, &g.vega}) list->reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double iv = side.iv[i];
    // An entry that cannot be priced gets a null in all four lists instead of being skipped, which
    // keeps index i on strike i. T is tested per entry, so a chain without time yields full-length
    // lists of nulls.
    if (quendal::is_null(iv) || iv == 0.0 || T <= 0.0) {
      for (auto* list : {&g.delta, &g.gamma, &g.theta, &g.vega}) list->push_back(quendal::NULL_VALUE);
      continue;
    }
    const dunmere::Greeks b = dunmere::b76(F, snap.strikes[i], T, r, iv, type);
    g.delta.push_back(b.delta);
    g.gamma.push_back(b.gamma);
    g.theta.push_back(b.theta);
    g.vega.push_back(b.vega);
  }
  return g;
}

}  // namespace

std::optional<double> _f(const Json& value) { return quendal::_f(value); }

Json _r(const Json& value, int digits) {
  if (value.is_null()) return nullptr;
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) return value;
  if (!value.is_number_float()) throw common::ValueError("Only a number or null can be rounded.");
  const double x = value.get<double>();
  if (!std::isfinite(x)) return nullptr;
  return common::round_to(x, digits);
}

Json _r(double value, int digits) {
  if (!std::isfinite(value)) return nullptr;
  return common::round_to(value, digits);
}

Json _r(std::optional<double> value, int digits) { return value ? _r(*value, digits) : Json(nullptr); }

Json _param(const Json& params, std::string_view key, const Json& def, const Json& low, const Json& high) {
  const std::optional<double> read = _f(common::get(params, key));
  // A number that was read becomes a float, so "10" gives 10.0, while the default keeps its own
  // type.
  Json v = read ? Json(*read) : def;
  const auto num = [](const Json& j) { return common::number_of(j).value_or(std::nan("")); };
  // The negated tests also catch NaN, so a default that is no number goes to low. A value equal to
  // a limit is replaced by the limit itself: 30.0 with high 30 gives the integer 30. High is
  // tested last and so wins when low is above it.
  if (!(num(v) > num(low))) v = low;
  if (!(num(v) < num(high))) v = high;
  return v;
}

std::int64_t _whole_param(const Json& params, std::string_view key, std::int64_t dflt) {
  const Json& value = common::get(params, key);
  // This precedes the truncation below: 0 counts as blank and gives the default, but 0.5 is cut to
  // 0 and returned as 0.
  if (common::is_empty(value)) return dflt;
  if (const std::optional<std::int64_t> n = common::py_int(value)) return *n;
  if (const std::optional<std::int64_t> n = saturated_whole(value)) return *n;
  throw common::ValueError(fmt::format("The {} must be a whole number, not {}.", key, common::py_repr(value)));
}

double forward(const ChainSnapshot& snap) { return usable(snap.fwd) ? *snap.fwd : snap.spot; }

// Makes the same choice as forward, so the value shown and the one used for pricing agree; keep
// the two in step.
Json forward_json(const ChainSnapshot& snap) {
  return quendal::value_json(snap, usable(snap.fwd) ? quendal::Key::fwd : quendal::Key::spot);
}

double expiry_years(const ChainSnapshot& snap) { return usable(snap.T) ? *snap.T : 0.0; }

Json strike_json(const ChainSnapshot& snap, double strike) {
  // whole_keys has one bit per Key; the shift and mask pick the flag of the strikes.
  return quendal::entry_json(strike, (snap.whole_keys >> static_cast<unsigned>(quendal::Key::strikes)) & 1U);
}

std::int64_t atm_i(const ChainSnapshot& snap) {
  // Kept from the first call on: a spot changed afterwards does not move the index.
  return snap.atm.get_or_compute(
      [&] { return static_cast<std::int64_t>(dunmere::atm_index(snap.strikes, snap.spot)); });
}

const quendal::Greeks& greeks(const ChainSnapshot& snap) {
  // Both sides are computed in one go from the same F, T and rate, then kept in the snapshot. The
  // returned reference belongs to the snapshot, which has to outlive it, and IVs or a forward
  // changed after the first call have no effect.
  return snap.greeks.get_or_compute([&] {
    const double r = quendal::rate();
    const double F = forward(snap);
    const double T = expiry_years(snap);
    return quendal::Greeks{side_greeks(snap, snap.ce, F, T, r, dunmere::OptionType::kCall),
                           side_greeks(snap, snap.pe, F, T, r, dunmere::OptionType::kPut)};
  });
}

std::optional<double> value_at(const ChainSnapshot& snap, double strike, std::string_view side,
                               std::string_view field) {
  for (std::size_t i = 0; i < snap.strikes.size(); ++i) {
    // Exact comparison, made before side and field are looked up: an absent strike gives no value
    // even with an unknown side.
    if (snap.strikes[i] != strike) continue;
    const quendal::Column& col = column(snap, side, field);
    // A short column is an error, unlike a stored null, which reads as no value.
    if (i >= col.size()) {
      throw common::ValueError(fmt::format("The {} column {} is shorter than the strikes.", side, field));
    }
    if (quendal::is_null(col[i])) return std::nullopt;
    return col[i];
  }
  return std::nullopt;
}

std::vector<std::size_t> band(const ChainSnapshot& snap, std::optional<std::int64_t> each_side) {
  // With the ATM at index 2, a width of 1 gives 1, 2 and 3; no width gives the whole chain.
  return dunmere::band_indices(snap.strikes, atm_i(snap), each_side);
}

}  // namespace tolvex
