// Reply numbers of the premium charts: stored entries keep their integer form, rounding
// keeps whole numbers whole, and sums of integers stay integers.
#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_tools/premium/premium_tools.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace tolvex {

namespace {

// The position of `field` in the column names; ValueError for a name the chain lacks.
std::size_t column_index(std::string_view field) {
  for (std::size_t i = 0; i < quendal::COLUMN_NAMES.size(); ++i) {
    if (quendal::COLUMN_NAMES[i] == field) return i;
  }
  throw common::ValueError(fmt::format("The chain has no column {}.", field));
}

// Only the lower-case names match. The result refers into snap, so it must not outlive the
// snapshot.
const quendal::Side& side_of(const ChainSnapshot& snap, std::string_view side) {
  if (side == "ce") return snap.ce;
  if (side == "pe") return snap.pe;
  throw common::ValueError(fmt::format("Unknown option side {}.", side));
}

// Bit number `column` of whole_columns tells whether that column came as integers: a mask of
// binary 100 marks column 2 alone.
bool whole_column(const quendal::Side& side, std::size_t column) { return (side.whole_columns >> column) & 1U; }

// The column's mark is not enough: the value itself must be whole and convert to int64. In a
// marked column 80.0 is whole and 80.5 is not.
Num stored(double v, bool whole) { return Num{v, whole && v == std::trunc(v) && common::to_int64(v).has_value()}; }

}  // namespace

// value_at finds the number, and the side and column are looked up again just for the whole mark.
// No value gives a null cell.
Cell stored_at(const ChainSnapshot& snap, double strike, std::string_view side, std::string_view field) {
  const std::optional<double> v = value_at(snap, strike, side, field);
  if (!v) return std::nullopt;
  return stored(*v, whole_column(side_of(snap, side), column_index(field)));
}

// Reads by position instead of by strike. A null entry gives a null cell, but a column that is
// absent or too short throws, so misaligned data is not taken for missing prices.
Cell stored_entry(const ChainSnapshot& snap, std::string_view side, std::string_view field, std::size_t i) {
  const quendal::Side& s = side_of(snap, side);
  const std::size_t index = column_index(field);
  const quendal::Column* col = s.column(index);
  if (!col || i >= col->size()) {
    throw common::ValueError(fmt::format("The {} column {} is shorter than the strikes.", side, field));
  }
  if (quendal::is_null((*col)[i])) return std::nullopt;
  return stored((*col)[i], whole_column(s, index));
}

// The strikes have their own mark, a bit of whole_keys numbered by the Key enum, apart from the
// sides' whole_columns.
Num stored_strike(const ChainSnapshot& snap, std::size_t i) {
  if (i >= snap.strikes.size()) throw common::ValueError("The strike index lies outside the chain.");
  const bool whole = (snap.whole_keys >> static_cast<unsigned>(quendal::Key::strikes)) & 1U;
  return stored(snap.strikes[i], whole);
}

// A negative index from atm_i is refused here, before the cast to an unsigned type, with the same
// sentence stored_strike uses.
Num atm_strike(const ChainSnapshot& snap) {
  const std::int64_t i = atm_i(snap);
  if (i < 0) throw common::ValueError("The strike index lies outside the chain.");
  return stored_strike(snap, static_cast<std::size_t>(i));
}

// Infinity and NaN become null. A whole number passes through untouched; anything else is rounded
// to two decimals and marked as not whole, so 12.0 keeps its decimal point.
Cell round_cell(const Cell& c) {
  if (!c || !std::isfinite(c->v)) return std::nullopt;
  if (c->whole) return c;
  return Num{common::round_to(c->v, 2), false};
}

// One leg that is not whole makes the result a float, even when the sum has no fraction.
Num plus(Num a, Num b) { return Num{a.v + b.v, a.whole && b.whole}; }
Num minus(Num a, Num b) { return Num{a.v - b.v, a.whole && b.whole}; }

// The whole flag is checked against the value again, since arithmetic may have moved it: a flagged
// number that does not convert exactly to int64 goes out as a double.
Json to_json(Num n) {
  if (n.whole) {
    if (const std::optional<std::int64_t> i = common::to_int64(n.v); i && static_cast<double>(*i) == n.v) return *i;
  }
  return n.v;
}

Json to_json(const Cell& c) { return c ? to_json(*c) : Json(nullptr); }

Json to_json(std::span<const Cell> cells) {
  Json out = Json::array();
  for (const Cell& c : cells) out.push_back(to_json(c));
  return out;
}

double or_nan(const Cell& c) { return c ? c->v : quendal::NULL_VALUE; }

std::optional<double> value_of(const Cell& c) { return c ? std::optional(c->v) : std::nullopt; }

// The legs are tested for presence before their flags are read. The result is whole only if both
// legs are there and whole.
Cell straddle_cell(const Cell& ce, const Cell& pe) {
  const std::optional<double> v = dunmere::straddle(value_of(ce), value_of(pe));
  if (!v) return std::nullopt;
  return Num{*v, ce && pe && ce->whole && pe->whole};
}

}  // namespace tolvex
