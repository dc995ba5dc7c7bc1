// The ladder records, highest row first, and the summary statistics of the lookback.
#include <cmath>

#include "common/numbers/numbers.hpp"
#include "order_flow/quorrelin/ladder.hpp"

namespace quorrelin::detail {

namespace {

using common::Json;

// Adds in row order from 0, so an empty series gives 0 and one NaN makes the total NaN.
double sum(const Series& x) {
  double s = 0.0;
  for (double v : x) s += v;
  return s;
}

// The largest element, NaN when one is NaN, as a float array's max.
double largest(const Series& x) {
  // Reads the first element before the loop, so the series must hold at least one row.
  double best = x[0];
  for (double v : x) {
    // A comparison with NaN is false, so without this return a NaN after the first element would
    // be skipped.
    if (std::isnan(v)) return v;
    if (v > best) best = v;
  }
  return best;
}

// The larger of two, the first on a tie.
double larger(double a, double b) { return b > a ? b : a; }

// fabs keeps a NaN, so largest still reports it; here too the series must not be empty.
double largest_abs(const Series& x) {
  Series a(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) a[i] = std::fabs(x[i]);
  return largest(a);
}

// Adds the per-row flags in 64 bits, so two runs of 3 and 4 flagged rows give 7, not 2.
std::int64_t stacked_count(const PriceRows& rows) {
  std::int64_t n = 0;
  for (std::uint8_t s : rows.stacked) n += s;
  return n;
}

}  // namespace

Json ladder_records(const PriceRows& rows, const BarFlow& f) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double top = f.span_hi - static_cast<double>(i) * f.step;
    // i_poc names a row even when nothing traded, so the volume test keeps an empty ladder from
    // marking one.
    const bool poc = i == rows.i_poc && rows.tot_row[i] > 0;
    // The bottom is excluded and the top included, so a close on a shared edge marks only the
    // lower row: with step 1, a close of 107 marks the row from 107 down to 106.
    const bool price = top - f.step < rows.close && rows.close <= top;
    out.push_back({{"top", top},
                   {"bottom", top - f.step},
                   {"buyCount", rows.b_cnt[i]},
                   {"buyVol", rows.b_vol[i]},
                   {"buyOpen", rows.b_open[i]},
                   {"sellCount", rows.s_cnt[i]},
                   {"sellVol", rows.s_vol[i]},
                   {"sellOpen", rows.s_open[i]},
                   {"delta", rows.d_row[i]},
                   {"imbalance", static_cast<int>(rows.imb[i])},
                   {"stacked", rows.stacked[i] != 0},
                   {"poc", poc},
                   {"price", price},
                   {"hot", common::round_to(rows.hot[i], 3)}});
  }
  return out;
}

Json ladder_stats(const PriceRows& rows, const BarFlow& f) {
  const double buys = sum(rows.b_vol), sells = sum(rows.s_vol);
  const double grand = buys + sells;
  const bool any = grand != 0;  // a NaN total counts as some
  const double buy_pct = any ? buys / grand * 100 : 0.0;
  const double net = buys - sells;
  // The same formula as in ladder_records, so these prices equal the matching record's top
  // exactly.
  const auto top_of = [&](std::size_t i) { return f.span_hi - static_cast<double>(i) * f.step; };
  // With buys 5 and sells 3.5, the total is 8.5, buyPct 58.82 and ratio 1.43. The ratio is null
  // unless sells are above 0, which avoids a division by zero.
  return {{"buyers", sum(rows.b_cnt)},
          {"sellers", sum(rows.s_cnt)},
          {"contracts", grand},
          {"open", sum(rows.b_open) + sum(rows.s_open)},
          {"buyPct", buy_pct},
          {"sellPct", any ? 100 - buy_pct : 0.0},
          {"netDelta", net},
          {"ratio", sells > 0 ? Json(buys / sells) : Json(nullptr)},
          {"bias", net >= 0 ? 1 : -1},
          {"conviction", std::fabs(buy_pct - 50) * 2},
          {"poc", top_of(rows.i_poc)},
          {"pocVol", rows.tot_row[rows.i_poc]},
          {"maxBuy", top_of(rows.i_buy)},
          {"maxSell", top_of(rows.i_sell)},
          {"stacked", stacked_count(rows)},
          {"maxCount", larger(largest(rows.b_cnt), largest(rows.s_cnt))},
          {"maxVol", larger(largest(rows.b_vol), largest(rows.s_vol))},
          {"maxOpen", larger(largest(rows.b_open), largest(rows.s_open))},
          {"maxDelta", largest_abs(rows.d_row)}};
}

}  // namespace quorrelin::detail
