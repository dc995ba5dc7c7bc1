// What the 3D pages share: strike lookups, knobs, the shown chain and the row fields.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"

#include "common/numbers/numbers.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_data/quendal.hpp"
#include "option_tools/views/view_tools.hpp"

namespace tolvex {

// Chains list their strikes ascending, where the first equal strike is found by halves;
// any other order gets a table.
StrikeIndex::StrikeIndex(const std::vector<double>& strikes)
    : strikes_(strikes),
      ascending_(std::is_sorted(strikes.begin(), strikes.end()) &&
                 std::none_of(strikes.begin(), strikes.end(), [](double k) { return std::isnan(k); })) {
  // An ordered list needs no table, as find searches the caller's vector directly. That vector is
  // held by reference, so it must outlive the index and stay unchanged. A NaN rules this path out
  // because it breaks the ordering a binary search relies on.
  if (ascending_) return;
  first_.reserve(strikes.size());
  // emplace leaves an existing key alone, so for {100, 90, 100} the price 100 keeps position 0,
  // matching what lower_bound gives on an ordered list.
  for (std::size_t i = 0; i < strikes.size(); ++i) first_.emplace(strikes[i], i);
}

std::optional<std::size_t> StrikeIndex::find(double strike) const {
  if (ascending_) {
    const auto it = std::lower_bound(strikes_.begin(), strikes_.end(), strike);
    // lower_bound stops at the first strike not below the price: 23950 in {23900, 24000} lands on
    // 24000, and this exact comparison rejects it.
    if (it == strikes_.end() || *it != strike) return std::nullopt;
    return static_cast<std::size_t>(it - strikes_.begin());
  }
  const auto it = first_.find(strike);
  if (it == first_.end()) return std::nullopt;
  return it->second;
}

namespace views_detail {

std::int64_t count_knob(const Json& params, std::string_view key, std::int64_t def, std::int64_t lo, std::int64_t hi) {
  return common::py_int(_param(params, key, def, lo, hi)).value_or(def);
}

SnapshotPtr shown_chain(const ToolContext& ctx) {
  return data().chain_at(ctx.symbol, ctx.expiry, ctx.source, ctx.mode, ctx.day, ctx.ts, ctx.automatic);
}

Json dte_of(const ChainSnapshot& c) {
  if (!c.T || quendal::is_null(*c.T) || *c.T == 0.0) return 0;
  const Json t = quendal::value_json(c, quendal::Key::T);
  // A T stored as an integer keeps the result an integer: 1 gives 365, not 365.0.
  if (t.is_number_integer()) return t.get<std::int64_t>() * 365;
  return _r(*c.T * 365.0, 1);
}

Json iv_percent(std::optional<double> iv) {
  // Zero is tested before rounding, so 0.00001 still yields 0.0 and not null.
  if (!iv || quendal::is_null(*iv) || *iv == 0.0) return nullptr;
  return _r(*iv * 100.0, 2);
}

Json atm_iv_percent(const ChainSnapshot& c) {
  const Json v = iv_percent(quendal::atm_iv(c));
  // The null test must come first, since get<double> throws on a null value.
  if (v.is_null() || v.get<double>() == 0.0) return nullptr;
  return v;
}

Json atm_strike(const ChainSnapshot& c) {
  if (c.strikes.empty()) return nullptr;
  return strike_json(c, c.strikes.at(static_cast<std::size_t>(atm_i(c))));
}

Json strikes_at(const ChainSnapshot& s, const std::vector<std::size_t>& positions) {
  Json out = Json::array();
  for (std::size_t i : positions) out.push_back(strike_json(s, s.strikes.at(i)));
  return out;
}

Json strikes_json(const ChainSnapshot& s, const std::vector<double>& strikes) {
  Json out = Json::array();
  for (double k : strikes) out.push_back(strike_json(s, k));
  return out;
}

Json stored_entry(const ChainSnapshot& c, dunmere::OptionType side, Field field, std::size_t i) {
  const quendal::Side& s = side == dunmere::OptionType::kCall ? c.ce : c.pe;
  const auto column = static_cast<std::size_t>(field);
  const quendal::Column& col = *s.column(column);
  if (i >= col.size()) {
    throw common::ValueError(fmt::format("The {} column {} is shorter than the strikes.",
                                         side == dunmere::OptionType::kCall ? "ce" : "pe",
                                         quendal::COLUMN_NAMES[column]));
  }
  // The column's number is also its bit in whole_columns: with the value 6, oi and prevOi are
  // written as integers and ltp is not.
  return quendal::entry_json(col[i], (s.whole_columns >> column) & 1U);
}

}  // namespace views_detail

}  // namespace tolvex
