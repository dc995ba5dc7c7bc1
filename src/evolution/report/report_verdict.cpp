// The report's verdict: the pass rules, strict checks and trial rules with their sentences,
// the equity curve with its marks, the record and the log line.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/judge/gene_args.hpp"
#include "evolution/genome/genome.hpp"
#include "evolution/backtest/plan.hpp"
#include "evolution/report/report_steps.hpp"
#include "evolution/texts/rules.hpp"

namespace marnix::detail {

namespace {

using common::Json;

// One judged rule with its result and finished sentence. The sentence is also copied into the
// missed list and the log line, so it has to make sense without its key.
struct Check {
  std::string key;
  bool ok;
  std::string text;
};

Json checks_json(const std::vector<Check>& checks) {
  Json out = Json::array();
  for (const Check& c : checks) out.push_back({{"key", c.key}, {"ok", c.ok}, {"text", c.text}});
  return out;
}

double rule(const Json& rules, std::string_view key) { return gene_float(rules, key, "pass rules"); }

// The whole part of a rule, as its text shows it.
std::string whole_rule(double x) {
  if (const auto k = common::to_int64(x)) return std::to_string(*k);
  // Beyond 64 bits the cut value is already whole: write all of its digits.
  return fixed(std::trunc(x), 0);
}

// Both luck limits are stored already divided by the number of tries. `tried` ends the luck
// sentence and stays empty for a single try.
struct Limits {
  std::int64_t tries;
  double luck_limit;
  double trial_luck;
  std::string tried;
};

// More timeframes give chance more occasions to produce one good result, so the luck limits shrink
// in proportion: a luck rule of 0.05 with 4 tries leaves 0.0125. A null "tries" counts as one try.
Limits limits_of(const Json& cfg, const Json& rules) {
  const Json& v = common::get(cfg, "tries");
  const auto t = v.is_null() ? std::optional<std::int64_t>(1) : common::py_int(v);
  // Refusing values below 1 also keeps the divisions that follow from dividing by zero or turning
  // a limit negative.
  if (!t || *t < 1) throw common::ValueError("The run configuration's \"tries\" must be a whole number from 1 on.");
  const double tries = static_cast<double>(*t);
  return {*t, rule(rules, "luck") / tries, rule(TRIAL(), "luck") / tries,
          *t > 1 ? fmt::format(", {} timeframes tried", *t) : std::string()};
}

// The statistics come from c.su, except for the drawdown, which is taken from c.sa, and the luck,
// which the caller passes in. Results use the raw values while the sentences round them: a win
// rate of 0.596 against a rule of 0.6 fails although its sentence reads 60% (needs 60%). "wilson"
// and "exp" must lie above their limits, so an exact match fails there.
std::vector<Check> pass_rules(const ChanceTests& c, const Json& rules, double luck, const Limits& lim_) {
  const TradeStats& su = c.su;
  return {
      {"win", su.win >= rule(rules, "win"),
       fmt::format("Win rate {}% on the unseen part (needs {}%)", fixed(su.win * 100, 0), fixed(rule(rules, "win") * 100, 0))},
      {"pf", su.pf >= rule(rules, "pf"),
       fmt::format("Profit factor {} on the unseen part (needs {})", fixed(su.pf, 2), fixed(rule(rules, "pf"), 2))},
      {"trades", static_cast<double>(su.trades) >= rule(rules, "trades"),
       fmt::format("{} trades on the unseen part (needs {})", su.trades, whole_rule(rule(rules, "trades")))},
      {"wilson", su.wilsonLow > rule(rules, "wilsonLow"),
       fmt::format("Lowest likely win rate {}% (needs above {}%)", fixed(su.wilsonLow * 100, 0),
                   fixed(rule(rules, "wilsonLow") * 100, 0))},
      {"exp", su.exp > 0, fmt::format("Average trade {}R after costs (needs above 0)", signed_fixed(su.exp, 2))},
      {"dd", c.sa.dd <= rule(rules, "maxDD"),
       fmt::format("Deepest drawdown {}R (at most {}R)", fixed(c.sa.dd, 1), fixed(rule(rules, "maxDD"), 0))},
      {"luck", luck <= lim_.luck_limit,
       fmt::format("Chance it is luck {}% (at most {}%{})", fixed(luck * 100, 1), lim(lim_.luck_limit), lim_.tried)},
  };
}

// Results are paired with PHASES by position, so the regimes array must follow the order of
// PHASES.
std::string regime_text(const std::array<RegimeResult, 3>& regimes) {
  std::string out;
  for (std::size_t p = 0; p < PHASES.size(); ++p) {
    if (p > 0) out += ", ";
    out += fmt::format("{} {}R ({})", PHASES[p], signed_fixed(regimes[p].exp, 2), regimes[p].trades);
  }
  return out;
}

// The strict and the trial stop check share this sentence. Both test against 0.999 rather than 1,
// which leaves room for rounding errors: a stop of 0.9995 passes and shows as 1.00.
std::string stop_text(double atr_stop) {
  return fmt::format("Stop {} \u00d7 ATR (at least 1), costs at most 0.2R a trade", fixed(atr_stop, 2));
}

// The limits written here are constants, so the run's rules do not change them; the month cap and
// the regime result arrive ready in `r`.
std::vector<Check> strict_checks(const ChanceTests& c, const Robustness& r) {
  // The month count is added when the cap is above 0.25: a cap of 0.4 with 3 months reads "at most
  // 40% over 3 months".
  const std::string over = r.month_cap > 0.25 ? fmt::format(" over {} months", r.months.size()) : std::string();
  return {
      {"cost", c.s_cost.total > 0, fmt::format("Costs 50% higher: {}R", signed_fixed(c.s_cost.total, 1))},
      {"stretch", c.positive_stretches >= 5, fmt::format("{} of 6 stretches of time positive", c.positive_stretches)},
      {"nearby", r.nearby_ok >= 0.8,
       fmt::format("Settings \u00b120% stay positive in {}% of cases", fixed(r.nearby_ok * 100, 0))},
      {"regime", r.regimes_ok, "Up / down / sideways: " + regime_text(r.regimes)},
      {"random", c.beats_random >= 0.95,
       fmt::format("Better than {}% of random entries with the same exits", fixed(100 * c.beats_random, 0))},
      {"best5", r.without5 > 0, fmt::format("Without its 5 best trades: {}R", signed_fixed(r.without5, 1))},
      {"month", r.top_month <= r.month_cap,
       fmt::format("Best month makes {}% of the profit (at most {}%{})", fixed(r.top_month * 100, 0),
                   fixed(100 * r.month_cap, 0), over)},
      {"lookahead", r.look.mismatches == 0,
       fmt::format("Look-ahead audit: {} differences in {} cut histories", r.look.mismatches, r.look.checked)},
      {"stop", r.atr_stop >= 0.999, stop_text(r.atr_stop)},
  };
}

// t_cost, t_look and t_stop test the same conditions as cost, lookahead and stop in strict_checks,
// so a strategy that fails one of those cannot go on trial. t_parts tests the average trade of the
// three parts but shows their totals.
std::vector<Check> trial_rules(const ChanceTests& c, const Robustness& r, const TradeStats& sl, const TradeStats& sc,
                               double luck, const Limits& lim_) {
  const TradeStats& su = c.su;
  const double pf = rule(TRIAL(), "pf");
  const double trades = rule(TRIAL(), "trades");
  return {
      {"t_parts", sl.exp > 0 && sc.exp > 0 && su.exp > 0,
       fmt::format("Positive in all three parts: learn {}R, check {}R, unseen {}R", signed_fixed(sl.total, 1),
                   signed_fixed(sc.total, 1), signed_fixed(su.total, 1))},
      {"t_pf", su.pf >= pf,
       fmt::format("Profit factor {} on the unseen part (trial needs {})", fixed(su.pf, 2), fixed(pf, 2))},
      {"t_trades", static_cast<double>(su.trades) >= trades,
       fmt::format("{} trades on the unseen part (trial needs {})", su.trades, whole_rule(trades))},
      {"t_luck", luck <= lim_.trial_luck,
       fmt::format("Chance it is luck {}% (trial needs at most {}%{})", fixed(luck * 100, 1), lim(lim_.trial_luck),
                   lim_.tried)},
      {"t_cost", c.s_cost.total > 0,
       fmt::format("Costs 50% higher: {}R (must stay positive)", signed_fixed(c.s_cost.total, 1))},
      {"t_look", r.look.mismatches == 0, "No look-ahead: signals on cut histories equal the full ones"},
      {"t_stop", r.atr_stop >= 0.999, stop_text(r.atr_stop)},
  };
}

// The running sum keeps its full precision and just the stored points are rounded, so rounding
// errors do not pile up: three trades of 0.0004 give 0, 0.001 and 0.001.
Json equity_of(const std::vector<double>& r_all) {
  Json out = Json::array();
  double sum = 0.0;
  for (double x : r_all) {
    sum += x;
    out.push_back(common::round_to(sum, 3));
  }
  return out;
}

// Both marks are trade counts, usable as positions on the equity curve as long as all_trades and
// r_all list the same trades in the same order. With e values 10, 40 and 70, a = 30 and b = 60,
// check is 1 and unseen is 2.
Json marks_of(const ChanceTests& c, std::int64_t a, std::int64_t b) {
  std::int64_t check = 0, unseen = 0;
  for (const SimTrade& t : c.all_trades) {
    check += t.e < a ? 1 : 0;
    unseen += t.e < b ? 1 : 0;
  }
  return {{"check", check}, {"unseen", unseen}};
}

// `passed` is looked at before `trial`, so it wins if both are set. The name and the missed
// sentence are escaped because the line is HTML.
std::string log_line(const std::string& name, bool passed, bool trial, const std::vector<std::string>& missed,
                     const TradeStats& su) {
  std::string head = passed  ? "<span class=\"g\">\u2713 passed</span> "
                     : trial ? "<span class=\"y\">\u25d0 on trial</span> "
                             : "<span class=\"r\">\u2717 failed</span> ";
  // A strategy on trial has missed at least one check, so its line gives a reason just as a failed
  // one does. The first miss is the one shown.
  std::string tail = missed.empty()
                         ? fmt::format(" \u00b7 unseen win {}% \u00b7 PF {}", fixed(su.win * 100, 0), fixed(su.pf, 2))
                         : " - " + _esc(missed.front());
  return head + "<b>" + _esc(name) + "</b>" + tail;
}

// `passed` means that `missed` is empty, and judge never sets `passed` and `trial` together. Trial
// rules that fail show up in `trials`, not in `missed`.
struct Outcome {
  std::vector<Check> checks;  // pass rules, then strict checks
  std::vector<Check> trials;
  std::vector<std::string> missed;
  bool passed = false;
  bool trial = false;
};

Outcome judge(const ReportSetup& s, const ChanceTests& c, const Robustness& r, const TradeStats& sl,
              const TradeStats& sc) {
  const Json& rules = need(s.cfg, "rules", "run configuration");
  const Limits lim_ = limits_of(s.cfg, rules);
  Outcome o;
  o.checks = pass_rules(c, rules, c.luck, lim_);
  // Appending the strict checks after the pass rules fixes the order of `missed`, so a broken pass
  // rule is named in the log line ahead of a strict check.
  for (Check& k : strict_checks(c, r)) o.checks.push_back(std::move(k));
  for (const Check& k : o.checks) {
    if (!k.ok) o.missed.push_back(k.text);
  }
  o.passed = o.missed.empty();
  o.trials = trial_rules(c, r, sl, sc, c.luck, lim_);
  // This needs `passed` to be set already: a trial is for a strategy that missed a check but meets
  // all the trial rules.
  o.trial = !o.passed && std::all_of(o.trials.begin(), o.trials.end(), [](const Check& k) { return k.ok; });
  return o;
}

Json stretches_json(const std::vector<Stretch>& stretches) {
  Json out = Json::array();
  for (const Stretch& st : stretches) {
    out.push_back({{"from", st.from}, {"to", st.to}, {"total", st.total}, {"trades", st.trades}});
  }
  return out;
}

Json grid_json(const std::array<std::array<double, 5>, 5>& grid) {
  Json out = Json::array();
  for (const auto& row : grid) out.push_back(Json(std::vector<double>(row.begin(), row.end())));
  return out;
}

}  // namespace

Json verdict(ReportSetup& s, const ChanceTests& c, const Robustness& r, const TradeStats& sl, const TradeStats& sc,
             const SayLine& say) {
  // The judgement is finished before any report field is rounded, so rounding cannot affect it: a
  // beats_random of 0.9496 is stored as 0.95 and still fails the check at 0.95.
  const Outcome o = judge(s, c, r, sl, sc);
  Json plan = trade_plan(s.d, s.g, s.box, s.cfg, c.sa);
  const Json regimes = regimes_json(r.regimes);

  Json report = Json::object();
  report["name"] = name_of(s.g);
  report["genome"] = s.g;
  report["id"] = s.g.contains("_id") ? s.g["_id"] : Json("");
  report["rules"] = describe(s.g).to_json();
  report["learn"] = stats_record(sl);
  report["check"] = stats_record(sc);
  report["unseen"] = stats_record(c.su);
  report["all"] = stats_record(c.sa);
  // The flag helper in check_part.cpp accepts "passed" and "trial" as real booleans; another type
  // would count as false there.
  report["passed"] = o.passed;
  report["missed"] = o.missed;
  report["checks"] = checks_json(o.checks);
  report["luck"] = common::round_to(c.luck, 4);
  report["beatsRandom"] = common::round_to(c.beats_random, 3);
  report["stretches"] = stretches_json(c.stretches);
  report["nearby"] = grid_json(r.grid);
  report["regimes"] = regimes;
  report["without5"] = r.without5;
  report["topMonth"] = common::round_to(r.top_month, 3);
  report["mc"] = {{"dd95", r.dd95}, {"low5", r.low5}};
  report["equity"] = equity_of(c.r_all);
  report["marks"] = marks_of(c, s.a, s.b);
  report["plan"] = std::move(plan);
  report["howTo"] = how_to(s.d, s.g, s.cfg, c.sa, regimes, r.dd95);
  report["why"] = why_line(s.g, s.cfg);
  report["stopAtr"] = common::round_to(r.atr_stop, 2);
  report["trial"] = o.trial;
  report["trialChecks"] = checks_json(o.trials);
  if (say) say(log_line(report["name"].get<std::string>(), o.passed, o.trial, o.missed, c.su));
  return report;
}

}  // namespace marnix::detail

namespace marnix {

common::Json full_report(const Data& d, const common::Json& g, const common::Json& cfg, double box, const Splits& parts,
                         const TradeStats& sl, const TradeStats& sc, const SayLine& say) {
  // The steps build on each other: the setup feeds the chance tests, robustness needs their
  // results, and the verdict reads all three.
  detail::ReportSetup s = detail::report_setup(d, g, cfg, box, parts);
  const detail::ChanceTests c = detail::chance_tests(s);
  const detail::Robustness r = detail::robustness(s, c);
  return detail::verdict(s, c, r, sl, sc, say);
}

}  // namespace marnix
