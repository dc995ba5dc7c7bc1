// The stages of one DOM ladder call over its typed arrays: the bar table, the samples in
// their bars with each bar's flow, the ladder block, the chart bars and the reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin::detail {

// The kept chart rows, oldest first, as flat arrays sharing one index.
struct BarTable {
  std::vector<std::size_t> rows;  // the row of the caller's table
  std::vector<std::int64_t> bt;   // start time, cut toward zero
  Series o, h, lo, c;
  std::size_t nb() const { return bt.size(); }
};

// The rows whose time, open, high, low and close are numbers, stably sorted by their exact
// time, the newest BAR_LIMIT of them. ValueError for a row that is no record.
std::vector<std::size_t> kept_rows(const common::CandleTable& t);
// ValueError with NOT_ENOUGH_FLOW when fewer than 3 rows are kept.
void check_enough_rows(const std::vector<std::size_t>& rows);
// The arrays of the kept rows; ValueError for a time that is not finite or leaves 64 bits.
BarTable bar_table(const common::CandleTable& t, std::vector<std::size_t> rows);

// Flow categories of a sample against the previous bar's delta.
enum class FlowCat : std::uint8_t { kBuyersEntered, kSellersExited, kSellersEntered, kBuyersExited };

// The samples that fall in a bar, in sample order, and every bar's flow.
struct BarFlow {
  // Per kept sample.
  std::vector<std::int64_t> idx;
  Series p, v, cnt;
  std::vector<std::int8_t> s;
  std::vector<FlowCat> cat;
  std::vector<std::uint8_t> sel;  // inside the ladder's sample window
  std::size_t selected = 0;
  // Per bar.
  Series buy, sell;
  std::vector<std::int64_t> ticks;
  Series delta, vwap, vol, cum;
  // The window.
  std::int64_t first = 0;
  double span_hi = 0.0, span_lo = 0.0, step = 0.0;
  // Whether the ladder block runs: a finite row height above 0 and a sample in the window.
  bool ladder_runs() const;
};

BarFlow bar_flow(const Samples& samples, const BarTable& bars, const common::CandleTable& t, std::int64_t interval,
                 std::int64_t offset, const LadderSettings& set);

// Which side of a price row outweighs the other by the ratio; the reply's 0, 1 and 2.
enum class Imbalance : std::uint8_t { kNone = 0, kBuy = 1, kSell = 2 };

// The lookback's flow in price rows, row 0 the highest.
struct PriceRows {
  Series b_cnt, b_vol, s_cnt, s_vol, b_open, s_open, d_row, tot_row;
  std::vector<Imbalance> imb;
  std::vector<std::uint8_t> stacked;
  Series hot;  // the live tape trail's heat
  std::size_t i_poc = 0, i_buy = 0, i_sell = 0;
  double close = 0.0;
  std::size_t size() const { return tot_row.size(); }
};

// floor((span_hi - price) / step) limited to 0..rows - 1, no tolerance before the floor. A
// price that is not a number has no row (nullopt); an infinite one lands in an edge row as
// any price beyond the span does.
std::optional<std::size_t> price_row(double price, double span_hi, double step, std::size_t rows);

PriceRows price_rows(const BarTable& bars, const BarFlow& flow, const LadderSettings& set);
// The 14-key ladder records, highest row first.
common::Json ladder_records(const PriceRows& rows, const BarFlow& flow);
// The 19-key summary of the lookback.
common::Json ladder_stats(const PriceRows& rows, const BarFlow& flow);
// The cells of the six newest bars on the ladder's rows.
common::Json footprint(const BarTable& bars, const BarFlow& flow, std::size_t rows);

// The ladder, its statistics and the footprint; all empty when the block does not run.
struct LadderBlock {
  common::Json ladder = common::Json::array();
  common::Json stats = common::Json::object();
  common::Json footprint = common::Json::array();
};

// Runs the block when the flow's guard lets it, else leaves the three empty.
LadderBlock ladder_block(const BarTable& bars, const BarFlow& flow, const LadderSettings& set);

// What the chart bars leave for the reply and the alerts.
struct ChartBarsOut {
  std::int64_t ticks_last = 0;
  double trades_last = 0.0;
  Series abs_delta, tr;
  Forming forming = Forming::kClosed;
  std::vector<std::optional<Bubble>> bubbles;
};

ChartBarsOut chart_bars(const BarTable& bars, const BarFlow& flow, std::int64_t interval, double now,
                        const common::Json& cfg);
// The twelve-key bar records, oldest first.
common::Json bar_records(const BarTable& bars, const BarFlow& flow, const ChartBarsOut& out);
// The alerts of the newest closed bar, at most five, in rule order.
common::Json alerts(const BarTable& bars, const BarFlow& flow, const ChartBarsOut& out);

}  // namespace quorrelin::detail
