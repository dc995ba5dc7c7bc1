/*
 * Retests the best hall entries on the check part, then picks which of them get a report on the
 * unseen part and sorts those reports into champions, failures and trials. check_part runs first
 * and its candidates go to unseen_part, which narrows them with diverse. With fewer than three
 * trials and no stop request, unseen_part returns to the same candidates through trial_pool and
 * diverse. The Reports object collects the results of both rounds, and the ids in it decide which
 * candidates the second round skips.
 */
#include "evolution/run/check_part.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "common/errors.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/genome/genome.hpp"
#include "evolution/judge/signals.hpp"
#include "evolution/judge/simulate.hpp"

namespace marnix {

using common::Json;

namespace {

using Shape = std::tuple<std::string, std::vector<std::string>, std::string>;

// Sorting makes the filter order irrelevant: volume then trend gives the same shape as trend then
// volume.
Shape shape_of(const Json& g) {
  std::vector<std::string> filters;
  for (const Json& f : detail::filter_list(g)) filters.push_back(detail::text_field(f, "type", detail::FILTER));
  std::sort(filters.begin(), filters.end());
  const std::string type = detail::text_field(detail::field(g, "trigger", detail::GENOME), "type", detail::TRIGGER);
  return {type, std::move(filters), detail::text_field(g, "side", detail::GENOME)};
}

bool flag(const Json& report, const char* key) {
  const auto it = report.find(key);
  return it != report.end() && it->is_boolean() && it->get<bool>();
}

std::string report_id(const Json& report) {
  const auto it = report.find("id");
  return it != report.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void sort_by_unseen_t(std::vector<Json>& reports) {
  std::vector<std::pair<double, Json>> keyed;
  // unseen_t still reads a full report here: std::move is just a cast, and the pair takes the
  // contents after both arguments are evaluated.
  for (Json& r : reports) keyed.emplace_back(unseen_t(r), std::move(r));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  reports.clear();
  for (auto& [t, r] : keyed) reports.push_back(std::move(r));
}

// The trial search: the remaining promising candidates, reported into `failed`.
void search_trials(Job& job, const std::vector<CheckCandidate>& candidates, const ReportFn& report, Reports& out) {
  // Trials need no loop of their own, as each is also in `failed`. Champions cut by the limit of
  // three are in neither list and may be reported again.
  std::unordered_set<std::string> seen;
  for (const Json& r : out.champions) seen.insert(report_id(r));
  for (const Json& r : out.failed) seen.insert(report_id(r));
  const std::vector<CheckCandidate> pool = trial_pool(candidates, seen);
  if (pool.empty()) return;
  job.update([](Progress& p) { p.phase = "Looking for strategies to put on trial"; });
  for (const CheckCandidate& row : diverse(pool)) {
    Json r = report(row);
    // The copy has to come first, because the next line moves the report away.
    if (flag(r, "trial")) out.trials.push_back(r);
    out.failed.push_back(std::move(r));
  }
}

}  // namespace

// A trades rule of 100 asks for 85 check trades, while a rule of 10 would ask for 8.5 and is
// raised to 15. The win and pf rules apply in full.
bool keeps_rules(const TradeStats& check, const Json& rules) {
  const double need = std::max(15.0, 0.85 * rules.at("trades").get<double>());
  return static_cast<double>(check.trades) >= need && check.win >= rules.at("win").get<double>() &&
         check.pf >= rules.at("pf").get<double>() && check.exp > 0;
}

std::vector<CheckCandidate> check_part(Job& job, const RunState& run) {
  job.update([](Progress& p) { p.phase = "Checking on the check part"; });
  std::vector<const Hall::Entry*> best;
  for (const Hall::Entry& e : run.hall.entries()) best.push_back(&e);
  std::stable_sort(best.begin(), best.end(), [](const auto* x, const auto* y) { return x->fit > y->fit; });
  if (best.size() > CHECK_LOOKS) best.resize(CHECK_LOOKS);
  std::vector<CheckCandidate> candidates;
  for (const Hall::Entry* e : best) {
    if (e->fit <= 0) continue;
    // One set of signals serves both simulations, which differ in their range: a to b for check,
    // WARMUP to a for learn.
    const EntrySignals sig = signals(run.d, e->genome, run.box);
    CheckCandidate row;
    row.check = stats(simulate(run.d, e->genome, sig.L, sig.S, sig.dist, run.a, run.b, run.cost()).trades);
    row.learn = stats(simulate(run.d, e->genome, sig.L, sig.S, sig.dist, WARMUP, run.a, run.cost()).trades);
    row.ok = keeps_rules(row.check, run.rules);
    // The weaker part decides. A t value grows with the square root of the number of trades, so
    // the factor scales the check t as if it had three times the data: a learn t of 2 and a check
    // t of 1 score 1.73.
    row.score = std::min(row.learn.t, row.check.t * std::sqrt(3.0));
    row.genome = e->genome;
    candidates.push_back(std::move(row));
  }
  const auto kept = std::count_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.ok; });
  job.say(fmt::format("Check part: <b>{}</b> of {} best distinct strategies kept the rules", kept, candidates.size()));
  return candidates;
}

std::vector<CheckCandidate> diverse(const std::vector<CheckCandidate>& rows) {
  std::vector<const CheckCandidate*> sorted;
  for (const CheckCandidate& r : rows) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* x, const auto* y) { return x->score > y->score; });
  std::map<std::string, int> per_type;
  std::set<Shape> shapes;
  std::vector<CheckCandidate> out;
  for (const CheckCandidate* r : sorted) {
    if (static_cast<std::int64_t>(out.size()) >= FINALISTS) break;
    Shape shape = shape_of(r->genome);
    // Asking for the count creates it at 0, and it goes up only when a row is taken, so a row
    // rejected for its shape does not use up one of the two places.
    int& count = per_type[std::get<0>(shape)];
    if (count >= 2 || shapes.count(shape) != 0) continue;
    ++count;
    shapes.insert(std::move(shape));
    out.push_back(*r);
  }
  return out;
}

// `ok` is not consulted, so a candidate that broke the pass rules on the check part can still be
// tried.
std::vector<CheckCandidate> trial_pool(const std::vector<CheckCandidate>& candidates,
                                       const std::unordered_set<std::string>& seen) {
  const double min_trades = TRIAL().at("trades").get<double>() * 0.5;
  std::vector<CheckCandidate> pool;
  for (const CheckCandidate& c : candidates) {
    const auto id = c.genome.find("_id");
    const std::string gid = id != c.genome.end() && id->is_string() ? id->get<std::string>() : std::string();
    if (seen.count(gid) != 0) continue;
    if (c.learn.exp > 0 && c.check.exp > 0 && static_cast<double>(c.check.trades) >= min_trades && c.check.pf >= 1.1) {
      pool.push_back(c);
    }
  }
  return pool;
}

double unseen_t(const Json& report) {
  const auto u = report.find("unseen");
  // The tests run from left to right and guard each other: on a const Json, operator[] with a
  // missing key is undefined behaviour, so contains has to come first.
  if (u == report.end() || !u->is_object() || !u->contains("t") || !(*u)["t"].is_number()) {
    throw common::ValueError("A strategy report has no unseen \"t\".");
  }
  return (*u)["t"].get<double>();
}

Reports unseen_part(Job& job, const std::vector<CheckCandidate>& candidates, const ReportFn& report) {
  std::vector<CheckCandidate> passed;
  for (const CheckCandidate& c : candidates) {
    if (c.ok) passed.push_back(c);
  }
  std::vector<CheckCandidate> rows = diverse(passed);
  if (rows.empty()) {
    rows = diverse(candidates);
    for (CheckCandidate& r : rows) r.ok = false;
  }
  job.update([](Progress& p) { p.phase = "Opening the unseen part"; });
  Reports out;
  if (!report) return out;
  for (const CheckCandidate& row : rows) {
    Json r = report(row);
    (flag(r, "passed") && row.ok ? out.champions : out.failed).push_back(std::move(r));
  }
  sort_by_unseen_t(out.champions);
  // Champions beyond the third are dropped, not moved to `failed`.
  if (out.champions.size() > 3) out.champions.resize(3);
  for (const Json& r : out.failed) {
    if (flag(r, "trial")) out.trials.push_back(r);
  }
  if (out.trials.size() > 2 || job.stop) return out;
  search_trials(job, candidates, report, out);
  return out;
}

}  // namespace marnix
