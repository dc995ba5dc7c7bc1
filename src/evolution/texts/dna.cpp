/*
 * Measures how a stretch of bars behaves and turns the answers into findings, starting weights, a
 * stop range and a plan. The entry point clamps the bounds into one part and hands it to the
 * helpers. The share of strong moves that run on decides weights, stops and plan, while the other
 * measurements only fill findings or record fields. The hour, gap and volume measurements add
 * nothing when their sample is too small. Character and range are appended first, so optional
 * findings start at the third place.
 */
#include "evolution/texts/dna.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/numbers/numbers.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/judge/figures.hpp"
#include "evolution/texts/rules.hpp"

namespace marnix {

namespace {

using common::Json;

// The part of the bars one call reads, with the start of the look-back measurements.
struct Part {
  // s can lie beyond hi when the part is short, so the loops test i + 4 < hi; hi - 4 would wrap
  // around for a small hi.
  std::size_t lo = 0, hi = 0, s = 0;
};

// Gives 0 for no move and for NaN, so a flat follow-through never matches a move that has a
// direction.
int sign(double x) { return (x > 0) - (x < 0); }

// 100 x share as a whole percentage, half to even.
std::string percent(double share) { return std::to_string(common::round_to_int(100 * share).value_or(0)) + "%"; }

// "%.4g", correctly rounded from the exact value.
std::string four_digits(double x) {
  // The longest result, such as -1.234e-308, has 11 characters, so the buffer cannot run out and
  // r.ec needs no check.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 4);
  return std::string(buf, r.ptr);
}

// The share of strong four-bar moves whose next four bars go the same way. Starting at s + 4 and
// stopping while i + 4 < hi keeps both outer closes inside the part. Each bar counts by itself, so
// one jump can yield four strong bars. Below 20 strong bars the answer is 0.5, which the callers
// treat as running on.
double continuation(const Data& d, const std::vector<double>& atr, const Part& p) {
  const std::vector<double>& c = d.c();
  std::size_t strong = 0, runs_on = 0;
  for (std::size_t i = p.s + 4; i + 4 < p.hi; ++i) {
    const double run = c[i] - c[i - 4];
    // Written as a negation so that a NaN ATR skips the bar too.
    if (!(std::fabs(run) >= 2 * atr[i])) continue;
    ++strong;
    if (sign(c[i + 4] - c[i]) == sign(run)) ++runs_on;
  }
  if (strong < 20) return 0.5;
  return static_cast<double>(runs_on) / static_cast<double>(strong);
}

// Nothing here looks back, so it starts at lo instead of s, and a part shorter than the warm-up
// still gets its range.
double median_range(const Data& d, const Part& p) {
  std::vector<double> ranges;
  for (std::size_t i = p.lo; i < p.hi; ++i) ranges.push_back(d.h()[i] - d.l()[i]);
  return median(std::move(ranges));
}

}  // namespace

namespace {

Finding character(double cont) {
  return {std::string("Character: ") +
              (cont >= 0.5 ? "runs on more often than it turns back" : "turns back more often than it runs on"),
          "run on " + percent(cont)};
}

// Averages body over range by hour and keeps hours with at least 30 bars; fewer than three of them
// give nullopt and no finding. On equal means the stable sort and min_element both keep the hour
// met first, so one hour can be both cleanest and choppiest.
std::optional<CleanHours> clean_hours(const Data& d, const Part& p, std::vector<Finding>& findings) {
  struct Hour {
    std::int64_t hour;
    double sum = 0.0;
    std::size_t bars = 0;
  };
  std::vector<Hour> met;  // in the order the bars first meet them
  for (std::size_t i = p.s; i < p.hi; ++i) {
    // The floor gives a bar without range a share of 0 instead of 0 / 0.
    const double body = std::fabs(d.c()[i] - d.o()[i]) / std::max(d.h()[i] - d.l()[i], 1e-12);
    const std::int64_t hour = common::floor_div(d.minute()[i], std::int64_t{60});
    auto it = std::find_if(met.begin(), met.end(), [hour](const Hour& h) { return h.hour == hour; });
    if (it == met.end()) it = met.insert(met.end(), Hour{hour});
    it->sum += body;
    ++it->bars;
  }
  std::vector<std::pair<std::int64_t, double>> avg;
  for (const Hour& h : met) {
    if (h.bars >= 30) avg.emplace_back(h.hour, h.sum / static_cast<double>(h.bars));
  }
  if (avg.size() < 3) return std::nullopt;
  std::vector<std::pair<std::int64_t, double>> ranked = avg;
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  const auto worst = std::min_element(avg.begin(), avg.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  CleanHours hours{{ranked[0].first, ranked[1].first}, worst->first};
  // These are references into hours.best, so hours must outlive the format call. The text goes by
  // the clock while the record keeps the cleanest first: best 14, 9 reads 09:00, 14:00.
  const auto [early, late] = std::minmax(hours.best[0], hours.best[1]);
  findings.push_back({fmt::format("Cleanest hours {:02d}:00, {:02d}:00; choppiest {:02d}:00", early, late, hours.worst),
                      "by hour"});
  return hours;
}

// A day counts when its first bar opens more than 0.3 ATR from the last close. It follows when the
// close of its fourth bar lies beyond that open in the gap's direction; no move counts as filling.
// Under 15 such days nothing is reported.
void gap_days(const Data& d, const std::vector<double>& atr, const Part& p, std::vector<Finding>& findings) {
  const std::vector<double>& c = d.c();
  const std::vector<double>& o = d.o();
  std::size_t days = 0, follows = 0;
  for (std::size_t i = p.s + 1; i + 4 < p.hi; ++i) {
    if (d.session()[i] == d.session()[i - 1]) continue;
    const double gap = o[i] - c[i - 1];
    if (!(std::fabs(gap) > 0.3 * atr[i])) continue;
    const std::size_t j = std::min(i + 3, p.hi - 1);
    ++days;
    if (sign(c[j] - o[i]) == sign(gap)) ++follows;
  }
  if (days < 15) return;
  const double follow = static_cast<double>(follows) / static_cast<double>(days);
  // The percentage belongs to the side named: a follow share of 0.3 reads as filling back, 70%.
  findings.push_back({follow >= 0.5 ? "Gap days run on with the gap" : "Gap days fill back",
                      percent(std::max(follow, 1 - follow))});
}

// The mean eight-bar move after each bar in ATR of that bar; a bar whose ATR is 0 (no bar
// up to it had a range) is left out, so the mean stays finite.
double forward_move(const Data& d, const std::vector<double>& atr, const std::vector<std::size_t>& ids) {
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i : ids) {
    if (!(atr[i] > 0)) continue;
    sum += (d.c()[i + 8] - d.c()[i]) / atr[i];
    ++count;
  }
  return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

void loud_breakouts(const Data& d, const std::vector<double>& atr, const Part& p, std::vector<Finding>& findings) {
  const std::vector<double>& c = d.c();
  const std::vector<double>& hh = *d.hh(20);
  std::vector<std::size_t> breakouts;
  // The bound leaves room for forward_move, which reads the close eight bars on without a check of
  // its own.
  for (std::size_t i = p.s; i + 8 < p.hi; ++i) {
    // Only the first close above hh counts; further closes above it in a row belong to the same
    // breakout.
    if (c[i] > hh[i] && !(i > 0 && c[i - 1] > hh[i - 1])) breakouts.push_back(i);
  }
  if (breakouts.size() < 30) return;
  const std::vector<double>& average = *d.sma_v(20);
  std::vector<std::size_t> loud, quiet;
  for (std::size_t i : breakouts) {
    const double ratio = d.v()[i] / std::max(average[i], 1e-12);
    // Ratios from 1.0 up to 1.5 join neither group, so 30 breakouts can still leave too few on one
    // side.
    if (ratio >= 1.5) loud.push_back(i);
    if (ratio < 1.0) quiet.push_back(i);
  }
  if (loud.size() < 10 || quiet.size() < 10) return;
  const double edge = forward_move(d, atr, loud) - forward_move(d, atr, quiet);
  findings.push_back({edge > 0 ? "Volume helps breakouts" : "Volume does not help breakouts",
                      fmt::format("{:+.2f} ATR", edge)});
}

}  // namespace

Json MarketDna::to_json() const {
  Json list = Json::array();
  for (const Finding& f : findings) list.push_back(Json{{"text", f.text}, {"value", f.value}});
  Json hours_json = hours ? Json{{"best", hours->best}, {"worst", hours->worst}} : Json(nullptr);
  return Json{{"findings", std::move(list)},
              {"weights", weights ? weights->to_json() : Json::object()},
              {"stopK", Json::array({stop_k.low, stop_k.high})},
              {"continuation", continuation},
              {"range", range},
              {"hours", std::move(hours_json)},
              {"plan", plan}};
}

MarketDna market_dna(const Data& d, std::int64_t lo, std::int64_t hi) {
  const auto n = static_cast<std::int64_t>(d.n());
  Part p;
  p.lo = static_cast<std::size_t>(std::clamp<std::int64_t>(lo, 0, n));
  p.hi = static_cast<std::size_t>(std::clamp<std::int64_t>(hi, 0, n));
  // With lo above hi the loops simply do not run, and the record takes its defaults.
  p.s = std::max<std::size_t>(p.lo, static_cast<std::size_t>(WARMUP));
  const std::vector<double> no_bars;
  // Without bars the ATR is not requested; hi is then 0, so the empty vector is never indexed.
  const std::vector<double>& atr = d.n() == 0 ? no_bars : *d.atr(14);

  MarketDna dna;
  const double cont = continuation(d, atr, p);
  dna.range = median_range(d, p);
  dna.findings.push_back(character(cont));
  dna.findings.push_back({"Normal " + _tf_name(d.tf()) + " range (median)", four_digits(dna.range)});
  if (d.intraday()) dna.hours = clean_hours(d, p, dna.findings);
  if (d.intraday() && is_session_market(d.segment())) gap_days(d, atr, p, dna.findings);
  if (d.has_volume()) loud_breakouts(d, atr, p, dna.findings);

  // The unrounded share decides: 0.4996 takes the turning side although it is stored as 0.5.
  const bool runs_on = cont >= 0.5;
  dna.weights = std::make_shared<FamilyWeights>();
  // The two weights add up to 2 before rounding: 0.625 gives 1.1 and 0.9, and 0.5 gives 1.0 each.
  dna.weights->set("run", common::round_to(0.6 + 0.8 * cont, 3));
  dna.weights->set("turn", common::round_to(0.6 + 0.8 * (1 - cont), 3));
  dna.stop_k = runs_on ? StopK{1.0, 2.2} : StopK{1.2, 3.0};
  dna.continuation = common::round_to(cont, 3);
  // The text spells out the limits set in stop_k, so the two must change together.
  dna.plan = runs_on ? "Starts with trend and breakout ideas, stops from 1.0 to 2.2 \u00d7 ATR, then lets the results decide."
                     : "Starts with pullback and reversal ideas, stops from 1.2 to 3.0 \u00d7 ATR, then lets the results "
                       "decide.";
  return dna;
}

}  // namespace marnix
