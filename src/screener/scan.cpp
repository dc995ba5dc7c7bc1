// The scan engine's entry: the candles read into typed bars once, the stages in order,
// then the row.
#include "common/errors.hpp"
#include "screener/scan.hpp"

namespace screener {

namespace detail {

Scan scan(std::vector<double> h, std::vector<double> lo, std::vector<double> c, std::vector<double> v,
          const ScanSettings& p, bool forming) {
  Scan s;
  s.n = c.size();
  // The close series sets the length, and any mismatch is refused before the stages index all four
  // lists by the same bar number.
  if (s.n < MIN_BARS || h.size() != s.n || lo.size() != s.n || v.size() != s.n) {
    throw common::ValueError("A scan needs at least 30 bars of high, low, close and volume.");
  }
  s.h = std::move(h);
  s.lo = std::move(lo);
  s.c = std::move(c);
  s.v = std::move(v);
  directional(s, p);
  oscillators(s, p);
  vote_stage(s, p);
  trend_rule(s, p, forming);
  return s;
}

}  // namespace detail

namespace {

Json engine_of(detail::Bars bars, const Json& p, NewestBar newest) {
  // Too few usable bars give a null row here, before the settings are read, so scan() does not
  // throw for the count.
  if (bars.rows.size() < detail::MIN_BARS) return Json();
  std::vector<double> v = detail::volumes(bars);
  const detail::ScanSettings settings = detail::scan_settings(p);
  const bool forming = newest == NewestBar::forming;
  // Only the three price lists are moved out. bars is still needed below, where the row takes its
  // times through bars.time.
  const detail::Scan s = detail::scan(std::move(bars.h), std::move(bars.lo), std::move(bars.c), std::move(v),
                                      settings, forming);
  return detail::scan_row(s, settings, forming, bars);
}

}  // namespace

// The bars point into candles, so the caller's list must stay unchanged until the row is built.
Json engine(const common::CandleTable& candles, const Json& p, NewestBar newest) {
  return engine_of(detail::usable_bars(candles), p, newest);
}

Json engine(const Json& candles, const Json& p, NewestBar newest) {
  return engine_of(detail::usable_bars(candles), p, newest);
}

}  // namespace screener
