/*
 * Condenses a list of trade results in R into rounded summary figures and scores such a summary
 * against pass rules. A summary can be written to a JSON record with all its figures, and is read
 * back with only those the score needs. The score starts from the t figure and multiplies it by a
 * factor for each shortfall, so it works on the rounded figures, not on the trades themselves.
 */
#include "evolution/judge/stats.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/judge/gene_args.hpp"

namespace marnix {

namespace {

using common::Json;
using common::round_to;

// The deepest fall of the running sum below its running peak, the start at 0 a peak.
double drawdown(std::span<const double> r) {
  double eq = 0.0;
  double peak = 0.0;
  double dd = 0.0;
  // For 2, -1, -1, -1, 2, 0 the sum peaks at 2 and then falls to -1, which gives 3.
  for (double x : r) {
    eq = eq + x;
    peak = std::max(peak, eq);
    dd = std::max(dd, peak - eq);
  }
  return dd;
}

// The sample standard deviation; 0 for one trade, and for trades all of one value, whose
// computed deviation would be rounding noise.
double sample_sd(std::span<const double> r, double mean) {
  if (r.size() < 2) return 0.0;
  const bool all_equal = std::all_of(r.begin(), r.end(), [&](double x) { return x == r[0]; });
  if (all_equal) return 0.0;
  double ss = 0.0;
  for (double x : r) ss = ss + (x - mean) * (x - mean);
  return std::sqrt(ss / static_cast<double>(r.size() - 1));
}

// The lower end of the 95 per cent Wilson score interval for a win share `p` of `n` trades; `n`
// must be above 0. One win in one trade gives 1 / 4.8416, about 0.2065, so a perfect share from
// few trades earns little.
double wilson_low(double p, double n) {
  const double z = 1.96;
  const double z2 = 1.96 * 1.96;
  return (p + z2 / (2.0 * n) - z * std::sqrt(p * (1.0 - p) / n + z2 / (4.0 * n * n))) / (1.0 + z2 / n);
}

// The record this number is read from, named in the sentence of a missing or bad key.
enum class Source { stats, rules };

double record_number(const Json& record, const char* key, Source source) {
  const bool is_stats = source == Source::stats;
  const Json& v = need(record, key, is_stats ? "trade statistics record" : "pass rules record");
  const auto x = common::number_of(v);
  if (!x) {
    throw common::ValueError(
        fmt::format("The {} \"{}\" must be a number.", is_stats ? "trade statistics'" : "pass rules'", key));
  }
  return *x;
}

double stat_number(const Json& s, const char* key) { return record_number(s, key, Source::stats); }
double rule_number(const Json& rules, const char* key) { return record_number(rules, key, Source::rules); }

}  // namespace

TradeStats stats(std::span<const double> r) {
  TradeStats out;
  // Returning here also keeps the divisions by `n` below away from 0.
  if (r.empty()) return out;
  const auto n = static_cast<double>(r.size());
  double sum = 0.0, gw = 0.0, gl = 0.0;
  std::size_t wins = 0;
  for (double x : r) {
    sum = sum + x;
    if (x > 0.0) {
      gw = gw + x;
      ++wins;
    } else {
      // A trade of exactly 0 lands here: it adds nothing to the loss sum but counts as a loss,
      // which lowers `avgLoss`.
      gl = gl + -x;
    }
  }
  const double mean = sum / n;
  const double sd = sample_sd(r, mean);
  const double p = static_cast<double>(wins) / n;
  const std::size_t losses = r.size() - wins;
  out.trades = static_cast<std::int64_t>(r.size());
  out.win = round_to(p, 4);
  // With no loss to divide by, 99 stands for a winning list. A computed ratio is not capped and
  // can exceed it.
  out.pf = gl > 0.0 ? round_to(gw / gl, 3) : (gw > 0.0 ? 99.0 : 0.0);
  out.exp = round_to(mean, 4);
  out.total = round_to(sum, 2);
  out.dd = round_to(drawdown(r), 2);
  out.t = sd > 0.0 ? round_to(mean / (sd / std::sqrt(n)), 3) : 0.0;
  out.wilsonLow = round_to(wilson_low(p, n), 4);
  out.avgWin = wins > 0 ? round_to(gw / static_cast<double>(wins), 3) : 0.0;
  out.avgLoss = losses > 0 ? round_to(gl / static_cast<double>(losses), 3) : 0.0;
  return out;
}

TradeStats stats(const std::vector<SimTrade>& trades) {
  std::vector<double> r(trades.size());
  for (std::size_t i = 0; i < trades.size(); ++i) r[i] = trades[i].r;
  // The vector converts to a span, so this calls the overload above, not itself.
  return stats(r);
}

Json stats_record(const TradeStats& s) {
  return Json{{"trades", s.trades}, {"win", s.win},        {"pf", s.pf}, {"exp", s.exp},
              {"total", s.total},   {"dd", s.dd},          {"t", s.t},   {"wilsonLow", s.wilsonLow},
              {"avgWin", s.avgWin}, {"avgLoss", s.avgLoss}};
}

TradeStats stats_from_record(const Json& s) {
  TradeStats out;
  const double trades = stat_number(s, "trades");
  const auto whole = common::to_int64(trades);
  // A fractional count is refused, not cut: 7.5 trades is no record `stats` makes.
  if (!whole || static_cast<double>(*whole) != trades) throw common::ValueError("The trade statistics' \"trades\" must be a whole number.");
  out.trades = *whole;
  out.t = stat_number(s, "t");
  out.win = stat_number(s, "win");
  out.pf = stat_number(s, "pf");
  out.dd = stat_number(s, "dd");
  return out;
}

double fitness(const TradeStats& s, const Json& g, const Json& rules, std::int64_t min_trades) {
  // Checked ahead of the early returns, so a bad limit is refused even for a handful of trades.
  // The other rules and the filters are read only once the score is known to be positive.
  const double max_dd = rule_number(rules, "maxDD");
  if (!(max_dd > 0.0)) {
    throw common::ValueError(
        fmt::format("The pass rules' \"maxDD\" must be above 0, not {}.", common::float_repr(max_dd)));
  }
  if (s.trades < 8) return -5.0 + static_cast<double>(s.trades) * 0.1;
  double score = s.t;
  // A factor below 1 would pull a negative score up towards 0, so such scores are returned
  // unshrunk.
  if (score <= 0.0) return score;
  const auto trades = static_cast<double>(s.trades);
  // 30 trades against a minimum of 60 give 0.5 ^ 1.5, about 0.354.
  if (s.trades < min_trades) score *= std::pow(trades / static_cast<double>(min_trades), 1.5);
  const double win = rule_number(rules, "win");
  // Falling 0.1 short costs 30 per cent. The floor of 0.05 keeps the factor from reaching 0 or
  // turning negative.
  if (s.win < win) score *= std::max(0.05, 1.0 - 3.0 * (win - s.win));
  const double pf = rule_number(rules, "pf");
  if (s.pf < pf) score *= std::max(0.05, std::pow(s.pf / pf, 2.0));
  if (s.dd > max_dd) score *= max_dd / s.dd;
  const Json& filters = need(g, "filters", "genome");
  if (!filters.is_array()) throw common::ValueError("The genome's \"filters\" must be a list of filter genes.");
  score *= 1.0 - 0.05 * static_cast<double>(filters.size());
  return round_to(score, 4);
}

}  // namespace marnix
