// Footprint cells of the six newest bars: sell and buy volume per ladder row.
#include <algorithm>

#include "common/numbers/numbers.hpp"
#include "order_flow/quorrelin/ladder.hpp"

namespace quorrelin::detail {

namespace {

using common::Json;

// The footprint always shows this many of the newest bars, whatever the lookback.
constexpr std::size_t kFootprintBars = 6;

}  // namespace

Json footprint(const BarTable& bars, const BarFlow& f, std::size_t rows) {
  const std::size_t nb = bars.nb();
  const std::size_t from = nb > kFootprintBars ? nb - kFootprintBars : 0;
  const std::size_t width = nb - from;
  // Per window bar and row; one pass over the samples, each sum in sample order.
  Series buy(width * rows, 0.0), sell(width * rows, 0.0);
  for (std::size_t j = 0; j < f.idx.size(); ++j) {
    const auto bi = static_cast<std::size_t>(f.idx[j]);
    if (bi < from) continue;
    const auto r = price_row(f.p[j], f.span_hi, f.step, rows);
    if (!r) continue;
    (f.s[j] > 0 ? buy : sell)[(bi - from) * rows + *r] += f.v[j];
  }
  Json out = Json::array();
  for (std::size_t w = 0; w < width; ++w) {
    Json cells = Json::array();
    for (std::size_t r = 0; r < rows; ++r) {
      const double fb = buy[w * rows + r], fs = sell[w * rows + r];
      if (fb + fs > 0) cells.push_back(Json::array({r, common::round_to(fs, 2), common::round_to(fb, 2)}));
    }
    const std::size_t bi = from + w;
    out.push_back({{"time", bars.bt[bi]}, {"open", bars.o[bi]}, {"close", bars.c[bi]}, {"cells", std::move(cells)}});
  }
  return out;
}

LadderBlock ladder_block(const BarTable& bars, const BarFlow& flow, const LadderSettings& set) {
  LadderBlock block;
  if (!flow.ladder_runs()) return block;
  const PriceRows rows = price_rows(bars, flow, set);
  block.ladder = ladder_records(rows, flow);
  block.stats = ladder_stats(rows, flow);
  block.footprint = footprint(bars, flow, rows.size());
  return block;
}

}  // namespace quorrelin::detail
