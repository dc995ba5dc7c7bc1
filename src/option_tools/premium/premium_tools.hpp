// The premium chart tools: straddle, multi-straddle, contract history, multi-contract,
// decay and PE-CE difference, with the premium candles they share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "option_tools/tolvex.hpp"

namespace tolvex {

// ---------------------------------------------------------------------------------------
// Reply numbers that remember whether they print as integers.

// A number of a reply: `whole` when it prints as an integer (a stored whole number, or
// integers combined by + - x, which keep it whole).
struct Num {
  double v = 0.0;
  bool whole = false;
};
// A reply entry: a number or null.
using Cell = std::optional<Num>;

// The stored entry of one contract's column at `strike`, whole when the column came as
// integers; null when the strike is not in the chain or the entry is null.
Cell stored_at(const ChainSnapshot& snap, double strike, std::string_view side, std::string_view field = "ltp");
// The entry at position i of a side's column; ValueError when the column is shorter.
Cell stored_entry(const ChainSnapshot& snap, std::string_view side, std::string_view field, std::size_t i);
// The strike at position i as stored; ValueError past the end.
Num stored_strike(const ChainSnapshot& snap, std::size_t i);
// The ATM strike of `snap`, as stored.
Num atm_strike(const ChainSnapshot& snap);

// _r of a cell: a whole number stays whole, a non-finite one becomes null.
Cell round_cell(const Cell& c);
// a + b and a - b; whole when both are.
Num plus(Num a, Num b);
Num minus(Num a, Num b);
Json to_json(const Cell& c);
Json to_json(Num n);
Json to_json(std::span<const Cell> cells);
// The cell's value, NaN for null (the typed list form of the option math).
double or_nan(const Cell& c);
// The cell's value, none for null.
std::optional<double> value_of(const Cell& c);
// The option math's straddle of two legs, whole when both legs are.
Cell straddle_cell(const Cell& ce, const Cell& pe);

// ---------------------------------------------------------------------------------------
// Candles and the candle width.

inline constexpr std::string_view CANDLE_WIDTH_ERROR =
    "The candle width must be a whole number of minutes, at least 1.";

// The whole-minute knob `key` read as a candle width: ValueError below 1.
std::int64_t candle_width(const Json& params, std::string_view key, std::int64_t dflt);

// Candles {time, open, high, low, close} of `values` on the `interval`-minute grid from
// 09:15 IST of the first minute's IST day; null values are skipped. ValueError for an
// interval below 1.
Json _candles(std::span<const double> ts, std::span<const Cell> values, std::int64_t interval);

// ---------------------------------------------------------------------------------------
// The handlers, reached through the dispatch table.

ToolReply tool_straddle(ToolContext& ctx, const Json& params);
ToolReply tool_multistraddle(ToolContext& ctx, const Json& params);
ToolReply tool_histchart(ToolContext& ctx, const Json& params);
ToolReply tool_multichart(ToolContext& ctx, const Json& params);
ToolReply tool_decay(ToolContext& ctx, const Json& params);
ToolReply tool_pecediff(ToolContext& ctx, const Json& params);

// The most strikes the multi-straddle chart draws.
inline constexpr std::size_t MULTISTRADDLE_MAX = 10;

}  // namespace tolvex
