// The measured values the strategy report's steps hand on to each other, and the steps.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/value/json.hpp"
#include "common/numbers/rng.hpp"
#include "evolution/data/data.hpp"
#include "evolution/report/report.hpp"
#include "evolution/judge/signals.hpp"
#include "evolution/judge/simulate.hpp"
#include "evolution/judge/stats.hpp"

namespace marnix::detail {

// The inputs every step reads, and the report's entry generator.
struct ReportSetup {
  const Data& d;
  const common::Json& g;
  const common::Json& cfg;
  double box;
  std::int64_t a, b, n;
  double cost;
  std::int64_t seed;
  common::Mt19937 rng;  // seed + 7: the random entries, then the audit
  EntrySignals sig;
};

// The generators of a report, at the run's seed plus an offset, for seeds of any size.
common::Mt19937 mt_at(std::int64_t seed, std::int64_t offset);
common::Pcg64 pcg_at(std::int64_t seed, std::int64_t offset);

struct Stretch {
  std::int64_t from, to;
  double total;
  std::int64_t trades;
};

struct ChanceTests {
  std::vector<SimTrade> su_trades;
  std::vector<SimTrade> all_trades;  // learn, check, unseen
  TradeStats su, sa, s_cost;
  std::vector<double> r_all, r_un;
  double luck = 1.0;
  double beats_random = 0.0;
  std::vector<Stretch> stretches;
  std::int64_t positive_stretches = 0;
};

struct RegimeResult {
  std::int64_t trades = 0;
  double exp = 0.0;
};
inline constexpr std::array<std::string_view, 3> PHASES = {"up", "down", "sideways"};

struct Robustness {
  std::vector<double> neighbours;
  std::array<std::array<double, 5>, 5> grid{};
  double nearby_ok = 0.0;
  std::array<RegimeResult, 3> regimes{};  // in PHASES order
  bool regimes_ok = false;
  double without5 = 0.0;
  std::map<std::string, double> months;
  double top_month = 1.0;
  double month_cap = 0.6;
  LookAhead look;
  double dd95 = 0.0, low5 = 0.0;
  double atr_stop = 0.0;
};

ReportSetup report_setup(const Data& d, const common::Json& g, const common::Json& cfg, double box,
                         const Splits& parts);
// Steps 2 to 6: the unseen and overall trades, luck, random entries, costs, stretches.
ChanceTests chance_tests(ReportSetup& s);
// Steps 7 to 13: nearby settings, regimes, best trades, months, audit, Monte Carlo, stop.
Robustness robustness(ReportSetup& s, const ChanceTests& c);
// The record of the regimes in phase order.
common::Json regimes_json(const std::array<RegimeResult, 3>& regimes);
// Steps 14 to 18: the checks, the verdict, the record and the log line.
common::Json verdict(ReportSetup& s, const ChanceTests& c, const Robustness& r, const TradeStats& sl,
                     const TradeStats& sc, const SayLine& say);

// Pieces of the steps, for their tests.
double random_entry_test(ReportSetup& s, const TradeStats& su);
std::vector<double> neighbour_totals(const ReportSetup& s);
bool regimes_ok(const std::array<RegimeResult, 3>& regimes);
double without_best5(std::vector<double> r);
double max_drawdown_of(const std::vector<double>& r, const std::vector<std::size_t>& order);

}  // namespace marnix::detail
