// The report's robustness checks: nearby settings and the stop / target grid, market
// regimes, the total without the five best trades, months, the look-ahead audit, the Monte
// Carlo of trade orders and the stop size.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/judge/figures.hpp"
#include "evolution/judge/gene_args.hpp"
#include "evolution/genome/genes.hpp"
#include "evolution/genome/genome.hpp"
#include "evolution/report/report_steps.hpp"

namespace marnix::detail {

namespace {

using common::Json;

constexpr std::array<double, 4> NUDGES = {0.8, 0.9, 1.1, 1.2};
constexpr std::array<double, 5> GRID = {0.8, 0.9, 1.0, 1.1, 1.2};
constexpr std::size_t MAX_SETTINGS = 6;
constexpr std::int64_t MIN_SWING = 3;
constexpr std::int64_t MONTE_CARLO_PATHS = 2000;
constexpr std::size_t MONTE_CARLO_MIN_TRADES = 10;
constexpr double SLOPE_EDGE = 3.0;
constexpr double ATR_FLOOR = 1e-12;

// Half to even to a whole number, for a scaled whole-number setting.
std::int64_t whole_of(double x, std::string_view what) {
  const auto k = common::round_to_int(x);
  if (!k) throw common::ValueError(fmt::format("The scaled {} is no whole number.", what));
  return *k;
}

// The variant's total R over every bar after the warm-up.
double variant_total(const ReportSetup& s, const Json& v) {
  const EntrySignals sig = signals(s.d, v, s.box);
  return stats(simulate(s.d, v, sig.L, sig.S, sig.dist, WARMUP, s.n, s.cost).trades).total;
}

void scale_target(Json& v, double f) { v["target"] = common::round_to(gene_float(v, "target", GENOME) * f, 2); }

}  // namespace

std::vector<Setting> nearby_settings(const Json& g) {
  std::vector<Setting> out;
  const Json& trigger = need(g, "trigger", GENOME);
  for (const GeneParam& p : trigger_gene(text_field(trigger, "type", TRIGGER)).params) {
    out.push_back({"trigger", std::string(p.name)});
  }
  if (text_field(need(g, "stop", GENOME), "type", STOP) == "atr") out.push_back({"stop", "k"});
  out.push_back({"target", ""});
  if (out.size() > MAX_SETTINGS) out.resize(MAX_SETTINGS);
  return out;
}

Json scaled_setting(const Json& g, const Setting& s, double f) {
  Json v = copy_through_key(g);
  if (s.gene == "target") {
    scale_target(v, f);
    return _fix(v);
  }
  Json& gene = field(v, s.gene, GENOME);
  const double x = gene_float(gene, s.param, s.gene == "stop" ? STOP : TRIGGER) * f;
  ParamKind kind = ParamKind::kDecimal;
  if (s.gene == "trigger") kind = spec_of(trigger_gene(text_field(gene, "type", TRIGGER)).params, s.param).kind;
  if (kind == ParamKind::kWhole) {
    gene[s.param] = whole_of(x, s.param);
  } else {
    gene[s.param] = common::round_to(x, 2);
  }
  return _fix(v);
}

Json scaled_grid(const Json& g, double s, double t) {
  Json v = copy_through_key(g);
  scale_target(v, t);
  Json& stop = field(v, "stop", GENOME);
  if (text_field(stop, "type", STOP) == "atr") {
    stop["k"] = common::round_to(gene_float(stop, "k", STOP) * s, 2);
  } else {
    stop["n"] = std::max(MIN_SWING, whole_of(gene_float(stop, "n", STOP) * s, "swing stop"));
  }
  return _fix(v);
}

std::vector<double> neighbour_totals(const ReportSetup& s) {
  std::vector<double> out;
  for (const Setting& setting : nearby_settings(s.g)) {
    for (double f : NUDGES) out.push_back(variant_total(s, scaled_setting(s.g, setting, f)));
  }
  return out;
}

std::string_view phase_of(double slope) {
  if (slope > SLOPE_EDGE) return "up";
  if (slope < -SLOPE_EDGE) return "down";
  return "sideways";
}

bool regimes_ok(const std::array<RegimeResult, 3>& regimes) {
  std::int64_t counted = 0;
  for (const RegimeResult& r : regimes) {
    if (r.trades < 10) continue;
    if (!(r.exp > 0)) return false;
    ++counted;
  }
  return counted >= 2;
}

double without_best5(std::vector<double> r) {
  if (r.size() <= 5) return 0.0;
  std::sort(r.begin(), r.end());
  double sum = 0.0;
  for (std::size_t i = 0; i + 5 < r.size(); ++i) sum += r[i];
  return common::round_to(sum, 2);
}

std::string month_key(std::int64_t t, std::string_view segment) {
  const common::CivilDate date = common::civil_date(common::day_of(t, is_indian(segment) ? IST : 0));
  return fmt::format("{:04d}-{:02d}", date.year, date.month);
}

double month_cap(std::size_t months) {
  return std::max(0.25, std::min(0.6, 2.0 / static_cast<double>(std::max<std::size_t>(1, months))));
}

double max_drawdown_of(const std::vector<double>& r, const std::vector<std::size_t>& order) {
  double equity = 0.0, peak = 0.0, dd = 0.0;
  for (std::size_t i : order) {
    equity += r[i];
    peak = std::max(peak, equity);
    dd = std::max(dd, peak - equity);
  }
  return dd;
}

namespace {

std::array<std::array<double, 5>, 5> grid_totals(const ReportSetup& s) {
  std::array<std::array<double, 5>, 5> grid{};
  for (std::size_t i = 0; i < GRID.size(); ++i) {
    for (std::size_t j = 0; j < GRID.size(); ++j) grid[i][j] = variant_total(s, scaled_grid(s.g, GRID[i], GRID[j]));
  }
  return grid;
}

std::array<RegimeResult, 3> regimes_of(const ReportSetup& s, const ChanceTests& c) {
  const auto e = s.d.ema(SeriesArg(std::int64_t{100}));
  const auto atr = s.d.atr(14);
  std::array<std::vector<double>, 3> lists;
  for (const SimTrade& t : c.all_trades) {
    const auto i = static_cast<std::size_t>(t.e - 1);
    const double slope = ((*e)[i] - (*e)[i >= 50 ? i - 50 : 0]) / std::max((*atr)[i], ATR_FLOOR);
    const std::string_view phase = phase_of(slope);
    for (std::size_t p = 0; p < PHASES.size(); ++p) {
      if (PHASES[p] == phase) lists[p].push_back(t.r);
    }
  }
  std::array<RegimeResult, 3> out{};
  for (std::size_t p = 0; p < lists.size(); ++p) {
    double sum = 0.0;
    for (double x : lists[p]) sum += x;
    out[p].trades = static_cast<std::int64_t>(lists[p].size());
    out[p].exp = lists[p].empty() ? 0.0 : common::round_to(sum / static_cast<double>(lists[p].size()), 3);
  }
  return out;
}

void months_of(const ReportSetup& s, const ChanceTests& c, Robustness& r) {
  const std::string segment = text_field(s.cfg, "segment", "run configuration");
  for (const SimTrade& t : c.all_trades) r.months[month_key(s.d.t()[static_cast<std::size_t>(t.e)], segment)] += t.r;
  double best = 0.0;
  bool first = true;
  for (const auto& [key, sum] : r.months) {
    if (first || sum > best) best = sum;
    first = false;
  }
  r.top_month = c.sa.total > 0 ? best / c.sa.total : 1.0;
  r.month_cap = month_cap(r.months.size());
}

void monte_carlo(const ReportSetup& s, const std::vector<double>& r_all, Robustness& r) {
  const std::size_t m = r_all.size();
  if (m < MONTE_CARLO_MIN_TRADES) return;
  common::Pcg64 gen = pcg_at(s.seed, 0);
  std::vector<double> dds, boots;
  for (std::int64_t k = 0; k < MONTE_CARLO_PATHS; ++k) dds.push_back(max_drawdown_of(r_all, gen.permutation(m)));
  for (std::int64_t k = 0; k < MONTE_CARLO_PATHS; ++k) {
    double sum = 0.0;
    for (std::size_t i = 0; i < m; ++i) sum += r_all[gen.bounded(m)];
    boots.push_back(sum);
  }
  r.dd95 = common::round_to(percentile(std::move(dds), 95), 2);
  r.low5 = common::round_to(percentile(std::move(boots), 5), 2);
}

double stop_size(const ReportSetup& s, const ChanceTests& c) {
  const auto atr = s.d.atr(14);
  std::vector<double> ratios;
  for (const SimTrade& t : c.all_trades) {
    ratios.push_back(t.risk / std::max((*atr)[static_cast<std::size_t>(t.e - 1)], ATR_FLOOR));
  }
  return median(std::move(ratios));
}

}  // namespace

Robustness robustness(ReportSetup& s, const ChanceTests& c) {
  Robustness r;
  r.neighbours = neighbour_totals(s);
  r.grid = grid_totals(s);
  const auto above = std::count_if(r.neighbours.begin(), r.neighbours.end(), [](double x) { return x > 0; });
  r.nearby_ok = static_cast<double>(above) / static_cast<double>(r.neighbours.size());
  r.regimes = regimes_of(s, c);
  r.regimes_ok = regimes_ok(r.regimes);
  r.without5 = without_best5(c.r_all);
  months_of(s, c, r);
  r.look = lookahead_audit(s.d, s.g, s.box, s.rng);
  monte_carlo(s, c.r_all, r);
  r.atr_stop = stop_size(s, c);
  return r;
}

Json regimes_json(const std::array<RegimeResult, 3>& regimes) {
  Json out = Json::object();
  for (std::size_t p = 0; p < PHASES.size(); ++p) {
    out[std::string(PHASES[p])] = {{"trades", regimes[p].trades}, {"exp", regimes[p].exp}};
  }
  return out;
}

}  // namespace marnix::detail
