// The scan engine's entry: the candles read into typed bars once, the stages in order,
// then the row.
#include <optional>
#include <utility>

#include "common/errors.hpp"
#include "screener/scan/scan.hpp"

namespace screener {

namespace detail {

void run_scan(Scan& s, const ScanSettings& p, bool forming) {
  s.n = s.c.size();
  if (s.n < MIN_BARS || s.h.size() != s.n || s.lo.size() != s.n || s.v.size() != s.n) {
    throw common::ValueError("A scan needs at least 30 bars of high, low, close and volume.");
  }
  directional(s, p);
  oscillators(s, p);
  vote_stage(s, p);
  trend_rule(s, p, forming);
}

Scan scan(std::vector<double> h, std::vector<double> lo, std::vector<double> c, std::vector<double> v,
          const ScanSettings& p, bool forming) {
  Scan s;
  s.h = std::move(h);
  s.lo = std::move(lo);
  s.c = std::move(c);
  s.v = std::move(v);
  run_scan(s, p, forming);
  return s;
}

}  // namespace detail

namespace {

// The bars and series of one engine call. A thread keeps one set for its capacity alone:
// every call writes each of them afresh before reading it.
struct Arena {
  detail::Bars bars;
  detail::Scan scan;
};

// Lists longer than this get their own arena, so a thread holds no huge buffers afterwards.
constexpr std::size_t KEEP_BARS = 5000;

template <class Candles>
Json engine_of(const Candles& candles, const Json& p, NewestBar newest) {
  thread_local Arena kept;
  std::optional<Arena> own;
  Arena& a = candles.size() > KEEP_BARS ? own.emplace() : kept;
  detail::usable_bars(candles, a.bars);
  if (a.bars.rows.size() < detail::MIN_BARS) return Json();
  detail::volumes(a.bars, a.scan.v);
  const detail::ScanSettings settings = detail::scan_settings(p);
  const bool forming = newest == NewestBar::forming;
  // Swapped, not copied: the bars' old buffers wait for the next call.
  std::swap(a.scan.h, a.bars.h);
  std::swap(a.scan.lo, a.bars.lo);
  std::swap(a.scan.c, a.bars.c);
  detail::run_scan(a.scan, settings, forming);
  return detail::scan_row(a.scan, settings, forming, a.bars);
}

}  // namespace

Json engine(const common::CandleTable& candles, const Json& p, NewestBar newest) {
  return engine_of(candles, p, newest);
}

Json engine(const Json& candles, const Json& p, NewestBar newest) { return engine_of(candles, p, newest); }

}  // namespace screener
