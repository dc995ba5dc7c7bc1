#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "common/candles/candle_table.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/tolerant.hpp"
#include "order_flow/footprint/cells.hpp"
#include "order_flow/footprint/footprint.hpp"

namespace footprint {

namespace {

// The usable minutes, one column per field; NaN in `buy` marks a minute without a usable
// taker-buy volume.
struct Minutes {
  std::vector<std::int64_t> time;
  std::vector<double> open, high, low, close, volume, buy;
  std::size_t size() const { return time.size(); }
};

// One candle read as the table row it becomes, or nullopt when it is skipped.
struct Minute {
  std::int64_t time;
  double open, high, low, close, volume, buy;
};

std::optional<Minute> read_minute(const common::CandleTable& candles, std::size_t row) {
  using common::CandleKey;
  if (!candles.is_record(row)) return std::nullopt;
  double v[5];
  const CandleKey keys[] = {CandleKey::open, CandleKey::high, CandleKey::low, CandleKey::close, CandleKey::volume};
  for (int k = 0; k < 5; ++k) {
    const auto f = common::py_float(candles.at(row, keys[k]));
    if (!f || !std::isfinite(*f)) return std::nullopt;
    v[k] = *f;
  }
  // An infinite time or one past int64 is skipped like any unreadable one.
  const auto t = common::py_float(candles.at(row, CandleKey::time));
  const auto time = t ? common::to_int64(*t) : std::nullopt;
  if (!time || v[1] < v[2]) return std::nullopt;
  // The taker-buy volume counts only as a real number within 0..volume as given.
  const auto b = common::number_of(candles.at(row, CandleKey::buy));
  const bool usable = b && std::isfinite(*b) && *b >= 0.0 && *b <= v[4];
  return Minute{*time, v[0], v[1], v[2], v[3], v[4] > 0.0 ? v[4] : 0.0,
                usable ? *b : std::numeric_limits<double>::quiet_NaN()};
}

// The candles in time order (equal times in input order), malformed ones left out.
Minutes read_minutes(const common::CandleTable& candles) {
  if (!candles.is_list()) throw common::ValueError("The footprint candles must be a list of candle records.");
  std::vector<Minute> rows;
  rows.reserve(candles.size());
  for (std::size_t i = 0; i < candles.size(); ++i) {
    if (auto m = read_minute(candles, i)) rows.push_back(*m);
  }
  if (rows.empty()) throw common::ValueError(kNoMinuteData);
  const auto by_time = [](const Minute& a, const Minute& b) { return a.time < b.time; };
  if (!std::is_sorted(rows.begin(), rows.end(), by_time)) std::stable_sort(rows.begin(), rows.end(), by_time);
  Minutes m;
  for (auto* col : {&m.open, &m.high, &m.low, &m.close, &m.volume, &m.buy}) col->reserve(rows.size());
  m.time.reserve(rows.size());
  for (const Minute& r : rows) {
    m.time.push_back(r.time);
    m.open.push_back(r.open);
    m.high.push_back(r.high);
    m.low.push_back(r.low);
    m.close.push_back(r.close);
    m.volume.push_back(r.volume);
    m.buy.push_back(r.buy);
  }
  return m;
}

// The minutes of the newest bars only.
void keep_minutes(Minutes& m, const std::vector<std::uint8_t>& keep) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (!keep[i]) continue;
    m.time[kept] = m.time[i];
    m.open[kept] = m.open[i];
    m.high[kept] = m.high[i];
    m.low[kept] = m.low[i];
    m.close[kept] = m.close[i];
    m.volume[kept] = m.volume[i];
    m.buy[kept] = m.buy[i];
    ++kept;
  }
  for (auto* col : {&m.open, &m.high, &m.low, &m.close, &m.volume, &m.buy}) col->resize(kept);
  m.time.resize(kept);
}

// Each minute's rows and its bought and sold totals.
struct Spread {
  std::vector<std::int64_t> lo_level, counts;
  std::vector<double> buy_total, sell_total;
};

Spread spread_minutes(const Minutes& m, double row) {
  Spread s;
  s.lo_level.reserve(m.size());
  s.counts.reserve(m.size());
  s.buy_total.reserve(m.size());
  s.sell_total.reserve(m.size());
  std::int64_t lowest = std::numeric_limits<std::int64_t>::max(), highest = std::numeric_limits<std::int64_t>::min();
  std::uint64_t entries = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    const double span = m.high[i] - m.low[i];
    const double location = span > 0.0 ? (m.close[i] - m.low[i]) / span : 0.5;
    const double buy = std::isnan(m.buy[i]) ? m.volume[i] * location : m.buy[i];
    s.buy_total.push_back(buy);
    s.sell_total.push_back(m.volume[i] - buy);
    const std::int64_t lo = row_of(m.low[i], row), hi = row_of(m.high[i], row);
    lowest = std::min(lowest, lo);
    highest = std::max(highest, hi);
    check_row_span(lowest, highest);  // also bounds one minute's count below 2^32
    s.lo_level.push_back(lo);
    s.counts.push_back(hi - lo + 1);
    entries += static_cast<std::uint64_t>(hi - lo + 1);
  }
  if (entries > static_cast<std::uint64_t>(MAX_CELLS)) throw common::ValueError(kRowTooSmall);
  return s;
}

// One entry per minute and row, minute by minute from the low row up, each row taking an
// equal share of the minute's bought and sold volume.
EntryArrays expand(const Spread& s, const Slices& slices) {
  const auto total = static_cast<std::size_t>(std::accumulate(s.counts.begin(), s.counts.end(), std::int64_t{0}));
  EntryArrays e(total);
  std::size_t k = 0;
  for (std::size_t j = 0; j < slices.starts.size(); ++j) {
    for (auto i = static_cast<std::size_t>(slices.starts[j]); i < static_cast<std::size_t>(slices.ends[j]); ++i) {
      const double count = static_cast<double>(s.counts[i]);
      const double buy = s.buy_total[i] / count, sell = s.sell_total[i] / count;
      for (std::int64_t r = 0; r < s.counts[i]; ++r, ++k) {
        e.bar[k] = static_cast<std::int32_t>(j);
        e.level[k] = s.lo_level[i] + r;
        e.buy[k] = buy;
        e.sell[k] = sell;
      }
    }
  }
  return e;
}

}  // namespace

common::Json footprint_from_bars(const common::Json& candles, const Grid& grid) {
  return footprint_from_bars(common::candle_table(candles), grid);
}

common::Json footprint_from_bars(const common::CandleTable& candles, const Grid& grid) {
  Minutes m = read_minutes(candles);
  const Slices slices = _bar_slices(m.time, grid.interval, grid.limit, grid.offset);
  keep_minutes(m, slices.keep);
  if (std::none_of(m.volume.begin(), m.volume.end(), [](double v) { return v > 0.0; })) {
    throw common::ValueError(kNoVolume);
  }
  const Extremes extremes = slice_extremes(m.high, m.low, slices);
  const RowPick row = pick_row(grid.row, extremes, grid.tick);
  const EntryArrays entries = expand(spread_minutes(m, row.row), slices);

  const BarEnds ends = bar_ends(slices, m.open, m.close);
  const std::vector<Bar> bars = _assemble({ends.times, ends.opens, extremes.highs, extremes.lows, ends.closes},
                                          entries.view(), row.row);

  common::Json out = common::Json::array();
  for (const Bar& b : bars) out.push_back(bar_json(b));
  const std::size_t count = out.size();
  return common::Json{{"bars", std::move(out)}, {"meta", {{"rowSize", row.reported}, {"bars", count}}}};
}

}  // namespace footprint
