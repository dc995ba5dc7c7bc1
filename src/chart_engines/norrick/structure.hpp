// The bar-by-bar structure pass: confirmed swings, BOS / CHoCH breaks of the pending swing
// on each side, and the order block that belongs to each break.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "chart_engines/norrick/bars.hpp"

namespace norrick::detail {

struct Pending {
  double price;
  std::size_t index;
};

struct SwingPoint {
  bool high;
  double price;  // rounded to 8 decimals
  std::int64_t time;
};

struct BreakEvent {
  bool choch;
  int side;      // 1 bullish, -1 bearish
  double level;  // rounded to 8 decimals
  std::int64_t time;
  std::int64_t from_time;
  std::int64_t bars;
};

struct OrderBlock {
  bool bull;
  double top, bottom;  // rounded to 8 decimals
  std::int64_t time;
  std::size_t index;
  std::int64_t break_time;
  std::optional<double> size_atr;
  bool choch = false;
  std::optional<std::int64_t> mitigated_time;
};

struct Structure {
  int trend = 0;
  std::optional<Pending> ph, pl;
  std::vector<SwingPoint> swings;
  std::vector<BreakEvent> events;
  std::vector<OrderBlock> blocks;
};

class StructurePass {
 public:
  StructurePass(const Bars& bars, const Settings& s);

  bool is_pivot_high(std::size_t p) const;
  bool is_pivot_low(std::size_t p) const;

  // The last candle of the opposite colour walking back from the breaking bar to `leg_from`.
  std::optional<OrderBlock> order_block(std::size_t break_index, int side,
                                        std::size_t leg_from) const;

  Structure run() const;

 private:
  void confirm_swings(std::size_t i, Structure& st) const;
  bool bullish_break(std::size_t i, Structure& st) const;
  bool bearish_break(std::size_t i, Structure& st) const;
  void record_break(std::size_t i, int side, const Pending& swing, std::size_t leg_from,
                    Structure& st) const;

  const Bars& b_;
  const Settings& s_;
  std::size_t swing_;
};

}  // namespace norrick::detail
