/*
 * Carries one run from the request body to its result record. run_with prepares the data, splits
 * it into learn, check and unseen parts, evolves a population, and hands the candidates to
 * check_part and then to unseen_part. The reports that come back are ranked, given family trees
 * and summed up in a tip and a closing line. Phases and log lines reach the host through the Job
 * along the way, while RunState carries the data, settings and population from step to step.
 */
#include "evolution/run/run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/run/family_tree.hpp"
#include "evolution/judge/figures.hpp"
#include "evolution/run/generation.hpp"
#include "evolution/genome/genome.hpp"
#include "evolution/backtest/prepare.hpp"
#include "evolution/texts/rules.hpp"
#include "evolution/report/report.hpp"

namespace marnix {

using common::Json;

namespace {

std::string count_text(std::int64_t x) { return common::thousands(static_cast<double>(x), 0); }

// Loading: refuses too short a history before anything is logged, then logs the split.
Splits load(Job& job, const Data& d) {
  const auto candles = static_cast<std::int64_t>(d.n());
  // The minimum itself is accepted: 1720 candles run, 1719 are refused.
  if (candles < MIN_RUN_BARS) {
    throw common::ValueError(fmt::format(
        "Too little history: {} candles. The Marnix needs at least {} - choose more history or a lower timeframe.",
        count_text(candles), count_text(MIN_RUN_BARS)));
  }
  const Splits s = splits(candles);
  // a, b and n are end positions, and a includes the warm-up, so it is taken off the learn count.
  // For 1,720 candles a = 1120, b = 1420 and n = 1720, which logs 900, 300 and 300.
  job.say(fmt::format("Loaded <b>{} candles</b> · learn {} · check {} · <b>unseen {} locked</b>", count_text(candles),
                      count_text(s.a - WARMUP), count_text(s.b - s.a), count_text(s.n - s.b)));
  return s;
}

// The median ATR(14) of the learn part: the run's fixed renko box.
double learn_box(const Data& d, std::int64_t a) {
  const Series atr = d.atr(14);
  // Copies the values from WARMUP up to but not including a, so the ATR values of the check and
  // unseen parts have no influence on the box.
  return median(std::vector<double>(atr->begin() + WARMUP, atr->begin() + a));
}

// Strings are taken as they are and other values go through py_str, so a list of mixed values
// still gives one text per item.
std::vector<std::string> texts_of(const Json& list) {
  std::vector<std::string> out;
  for (const Json& v : list) out.push_back(v.is_string() ? v.get<std::string>() : common::py_str(v));
  return out;
}

// The first population: pop_size new genomes drawn one after the other, then their ids.
std::vector<Json> first_population(RunState& run, std::int64_t pop_size) {
  std::vector<Json> pop;
  pop.reserve(static_cast<std::size_t>(pop_size));
  for (std::int64_t i = 0; i < pop_size; ++i) pop.push_back(new_genome(run.rng, run.space, run.dna.stop_k));
  // The ids come from run.ids, which does not draw on run.rng, so tagging leaves the seeded
  // sequence as it was. The empty parent list marks these genomes as the start of their lines.
  for (Json& g : pop) {
    g["_id"] = run.ids.next();
    g["_op"] = "first idea";
    g["_parents"] = Json::array();
    g["_gen"] = 1;
  }
  return pop;
}

// Recognises the missed rule by its wording, for example "fewer than 40 trades on the unseen
// part". If the text of that rule changes, this phrase has to change with it, or tip_of stops
// giving its advice. A report without a "missed" array counts as no match.
bool misses_on_unseen_trades(const Json& report) {
  const auto missed = report.find("missed");
  if (missed == report.end() || !missed->is_array()) return false;
  return std::any_of(missed->begin(), missed->end(), [](const Json& m) {
    return m.is_string() && m.get<std::string>().find("trades on the unseen part") != std::string::npos;
  });
}

// Ranks and family trees, trials first.
void attach_trees(const Job& job, std::vector<Json>& reports) {
  for (std::size_t i = 0; i < reports.size(); ++i) {
    Json& r = reports[i];
    // The rank is the 1-based position, so the list must be in its final order before this runs.
    r["rank"] = static_cast<std::int64_t>(i + 1);
    // The conditional yields a temporary copy, and the reference extends its life to the end of
    // the loop body. The id pointer taken from g therefore stays valid for the family_tree call.
    const Json& g = r.contains("genome") ? r["genome"] : Json();
    const Json* id = g.is_object() && g.contains("_id") ? &g["_id"] : nullptr;
    r["tree"] = family_tree(job.lineage, id && id->is_string() ? id->get<std::string>() : std::string());
  }
}

Json result_of(const Job& job, const RunState& run, Reports& reports, const std::optional<Json>& closest,
               std::string tip) {
  const Json& cfg = run.cfg;
  // at() throws on a missing key, here and below, so preparation has to have filled in each
  // setting that is read.
  const std::string segment = cfg.at("segment").get<std::string>();
  Json out = Json::object();
  out["champions"] = reports.champions;
  out["trials"] = reports.trials;
  out["tries"] = cfg.at("tries");
  out["closest"] = closest ? *closest : Json();
  out["tip"] = std::move(tip);
  out["dna"] = run.dna.to_json();
  // These are bar counts, not positions. Together they make the candles less the warm-up, e.g. 900
  // + 300 + 300 = 1720 - 220.
  out["split"] = Json{{"learn", run.a - WARMUP}, {"check", run.b - run.a}, {"unseen", run.n - run.b}};
  out["candles"] = static_cast<std::int64_t>(run.d.n());
  out["tested"] = job.progress().tested;
  out["rules"] = run.rules;
  out["segment"] = segment;
  out["segmentName"] = SEGMENT_NAMES().at(segment);
  out["tf"] = cfg.at("tf");
  out["tfName"] = _tf_name(cfg.at("tf").get<std::int64_t>());
  out["market"] = cfg.at("market");
  out["marketName"] = cfg.at("marketName");
  out["cost"] = cfg.at("cost");
  out["seed"] = cfg.at("seed");
  out["box"] = run.box;
  // front() and back() need at least one candle; load has already refused any history that short.
  out["from"] = run.d.t().front();
  out["to"] = run.d.t().back();
  return out;
}

}  // namespace

std::vector<Json> ranked_trials(std::vector<Json> trials, std::size_t champions) {
  std::vector<std::pair<double, Json>> keyed;
  // std::move is just a cast here: the report is moved when the pair is built, after unseen_t has
  // read it. Storing the key also saves computing it again in each comparison.
  for (Json& r : trials) keyed.emplace_back(unseen_t(r), std::move(r));
  // Greater-than puts the highest t first, and the stable sort leaves reports with equal t in the
  // order they came.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<Json> out;
  if (champions >= 3) return out;
  for (auto& [t, r] : keyed) {
    if (out.size() == 3) break;
    out.push_back(std::move(r));
  }
  return out;
}

std::optional<Json> closest_of(const std::vector<Json>& champions, const std::vector<Json>& failed,
                               const std::vector<Json>& trials) {
  if (!champions.empty() || failed.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < failed.size(); ++i) {
    if (unseen_t(failed[i]) > unseen_t(failed[best])) best = i;
  }
  // A trial is one of the failed reports, not a copy of it: the closest one that is also
  // shown on trial keeps the rank and tree it got there. Report ids are unique in a run.
  const Json& id = common::get(failed[best], "id");
  // Matches on a non-empty string id only; otherwise two reports that both lack an id could pass
  // for the same one, and a rank would go to the wrong report.
  if (id.is_string() && !id.get_ref<const std::string&>().empty()) {
    for (const Json& t : trials) {
      if (common::get(t, "id") == id) return t;
    }
  }
  return failed[best];
}

std::string tip_of(const Reports& reports, const Json& cfg, std::int64_t candles) {
  if (!reports.champions.empty()) return "";
  const std::int64_t tf = cfg.at("tf").get<std::int64_t>();
  const double cost = cfg.at("cost").get<double>();
  // This test comes first because it depends on the settings alone and needs no failed report.
  // Both limits are inclusive: tf 300 with cost 0.02 gets the tip, tf 301 or cost 0.019 does not.
  if (tf <= 300 && cost >= 0.02) {
    return fmt::format(
        "On {} candles most moves are smaller than the costs ({}% a side), so most signals are skipped (a trade's "
        "costs may be at most 0.2R). 15m or 1h with 2 years, or Hunt, gives the Marnix far more to work with.",
        _tf_name(tf), common::float_repr(cost));
  }
  const auto& failed = reports.failed;
  const auto short_ones = std::count_if(failed.begin(), failed.end(), misses_on_unseen_trades);
  // Half of the failures, rounded down, but at least one: 1 of 3 is enough, while 4 need 2.
  // Without the minimum, a single failure would need 0 short ones and get the tip whatever it had
  // missed.
  const auto need = std::max<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(failed.size() / 2));
  if (failed.empty() || short_ones < need) return "";
  return std::string("Most finalists had too few trades on the unseen part. ") +
         (candles >= 70000 ? "This run already used the newest 75,000 candles: try a lower timeframe, or Hunt."
                           : "Use more history (2 years or Max), a lower timeframe, or Hunt.");
}

// Takes the first ending that applies: champions, then trials, then the closest miss. The line is
// HTML, so texts taken from a report pass through _esc.
std::string closing_line(const Reports& reports, const std::optional<Json>& closest) {
  if (!reports.champions.empty()) {
    return fmt::format("<span class=\"y\">✓ Done.</span> <b>{}</b> passed every rule on the unseen part.",
                       reports.champions.size());
  }
  if (!reports.trials.empty()) {
    return fmt::format(
        "<span class=\"y\">◐ On trial:</span> <b>{}</b> positive in every part but short of the full rules - "
        "paper-test before trusting them.",
        reports.trials.size());
  }
  std::string line = "<span class=\"r\">No strategy passed today.</span>";
  if (!closest) return line;
  line += " Closest: <b>" + _esc(common::text_or(common::get(*closest, "name"), "")) + "</b>";
  // A closest that passed on the unseen part (but not on the check part) misses nothing.
  const Json& missed = common::get(*closest, "missed");
  // Names just the first missed rule, to keep the line short.
  if (missed.is_array() && !missed.empty()) line += " - " + _esc(common::py_str(missed.front()));
  return line;
}

Json run_with(Job& job, const Reporter& reporter) {
  // prepared owns the data and settings that d, cfg and later run refer to, so it has to live
  // until result_of has returned.
  const Prepared prepared = prepare(job.body);
  const Data& d = prepared.data;
  const Json& cfg = prepared.cfg;
  const Splits s = load(job, d);
  // One generator serves the whole run through run.rng. Each draw moves it on, so adding, removing
  // or reordering draws changes what a given seed produces.
  SeededRng rng(cfg.at("seed").get<std::int64_t>());
  const double box = learn_box(d, s.a);
  job.update([](Progress& p) { p.phase = "Reading the market"; });
  MarketDna dna = market_dna(d, WARMUP, s.a);
  job.update([&](Progress& p) { p.dna = dna.to_json(); });
  job.say("<span class=\"y\">🧠 Thinking:</span> " + _esc(dna.plan));

  const DataTraits traits{d.segment(), d.intraday(), d.has_volume()};
  Space space(traits, texts_of(cfg.at("blocks")), cfg.at("side").get<std::string>(),
              cfg.at("maxRules").get<std::int64_t>(), dna.weights);
  // The values follow the field order of RunState: 0 is min_learn, and the empty braces are
  // thirds, pop, hall and ids. A field inserted in the middle shifts those after it. The next
  // three lines fill in min_learn, thirds and pop.
  RunState run{d, cfg, cfg.at("rules"), s.a, s.b, s.n, rng, box, dna, space, 0, {}, {}, {}, {}};
  run.min_learn = min_learn_of(run.rules);
  run.thirds = thirds_of(s.a);
  run.pop = first_population(run, job.pop_size);

  evolve(job, run);
  // run_with reads the flag just this once. A stop raised later does not cut the result short
  // here: the full record is returned, and _run_safe stores it with the state "stopped".
  if (job.stop) {
    job.update([](Progress& p) { p.phase = "Stopped"; });
    return Json{{"stopped", true}};
  }
  const std::vector<CheckCandidate> candidates = check_part(job, run);
  // The reporter is called once run is filled in, since the function it returns may keep
  // references to run and job.
  Reports reports = unseen_part(job, candidates, reporter(run, job));
  // The order matters: ranking fixes the positions that attach_trees writes as ranks, and
  // closest_of then copies a trial together with its rank and tree.
  reports.trials = ranked_trials(std::move(reports.trials), reports.champions.size());
  attach_trees(job, reports.trials);
  attach_trees(job, reports.champions);
  const std::optional<Json> closest = closest_of(reports.champions, reports.failed, reports.trials);
  std::string tip = tip_of(reports, cfg, static_cast<std::int64_t>(d.n()));
  job.say(closing_line(reports, closest));
  job.update([](Progress& p) { p.phase = "Done"; });
  return result_of(job, run, reports, closest, std::move(tip));
}

}  // namespace marnix
