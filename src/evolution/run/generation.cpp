/*
 * Scores a population, publishes its figures and breeds the next one, generation after generation,
 * until the last generation or a stop request. Each round keeps the scores twice: in population
 * order for the grid, and sorted best first for the weights, the elites and the tournaments.
 * Progress figures reach readers through the job's locked updates, while the lineage, the hall and
 * the run state are changed directly. Random draws come from the run's generator, so their order
 * is part of a seeded run's outcome.
 */
#include "evolution/run/generation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/genome/genome.hpp"
#include "evolution/texts/rules.hpp"
#include "evolution/judge/signals.hpp"
#include "evolution/judge/stats.hpp"
#include "evolution/report/report.hpp"

namespace marnix {

using common::Json;

namespace {

const std::string& trigger_type(const Json& g) {
  return detail::text_field(detail::field(g, "trigger", detail::GENOME), "type", detail::TRIGGER);
}

// Looks up the family of the genome's trigger type; a type that find_trigger does not know raises
// ValueError instead of counting for a family.
std::string_view nature_of(const Json& g) {
  const TriggerGene* t = find_trigger(trigger_type(g));
  if (!t) throw common::ValueError("The genome's trigger \"" + trigger_type(g) + "\" is not a known trigger.");
  return t->family;
}

// Reads the underscore keys with at(), so a genome must carry all four before it is scored; breed
// sets them on every child.
Json lineage_entry(const Json& g, double fit) {
  return Json{{"id", g.at("_id")}, {"op", g.at("_op")}, {"parents", g.at("_parents")},
              {"gen", g.at("_gen")}, {"name", name_of(g)}, {"fit", fit}};
}

// Strictly greater, as std::stable_sort requires; equal scores therefore stay in population order.
bool by_fit(const Scored& x, const Scored& y) { return x.fit > y.fit; }

// Scores the population in order, writing lineage and hall as it goes.
std::vector<Scored> score_population(Job& job, RunState& run) {
  std::vector<Scored> scored;
  scored.reserve(run.pop.size());
  for (const Json& g : run.pop) {
    const double f = score_genome(run, g);
    scored.push_back({f, g});
    // Elites keep their ids, so scoring them again replaces their entry instead of adding a second
    // one.
    job.lineage[g.at("_id").get<std::string>()] = lineage_entry(g, f);
    run.hall.offer(genome_key(g), f, g);
  }
  return scored;
}

struct GenerationFigures {
  std::vector<double> grid;
  std::int64_t champ_cell = -1;
  double best = 0.0;
  double mid = 0.0;
  std::int64_t species = 0;
};

// Needs both lists non-empty, since it reads their front elements. Scores 2, -1 and 4 in
// population order give the grid 0.5, 0, 1 and champion cell 2.
GenerationFigures figures_of(const std::vector<Scored>& in_order, const std::vector<Scored>& sorted) {
  GenerationFigures out;
  // The tiny floor keeps the division below defined when the best score is zero or negative; every
  // cell is then 0.
  const double top = std::max(sorted.front().fit, 0.000000001);
  double high = in_order.front().fit;
  out.champ_cell = 0;
  for (std::size_t i = 0; i < in_order.size(); ++i) {
    const double f = in_order[i].fit;
    out.grid.push_back(common::round_to((f > 0 ? f : 0.0) / top, 3));
    // A tie keeps the earlier cell, which is also the genome that the stable sort puts first.
    if (f > high) {
      high = f;
      out.champ_cell = static_cast<std::int64_t>(i);
    }
  }
  const std::size_t half = sorted.size() / 2;
  out.best = common::round_to(sorted.front().fit, 3);
  // For an even size this is the lower of the two middle scores: index 15 of 30. The trigger types
  // below are counted in the better half only.
  out.mid = common::round_to(sorted[half].fit, 3);
  std::set<std::string> families;
  for (std::size_t i = 0; i < half; ++i) families.insert(trigger_type(sorted[i].genome));
  out.species = static_cast<std::int64_t>(families.size());
  return out;
}

// Writes the generation's figures; true when its best is a new best of the run.
bool publish(Job& job, RunState& run, std::int64_t gen, GenerationFigures fig) {
  bool new_best = false;
  job.update([&](Progress& p) {
    // Compared before this generation's best is appended; afterwards it would be measured against
    // itself and could not win. Both sides are rounded to 3 places, so a smaller gain is no new
    // best.
    new_best = gen == 1 || std::all_of(p.best_hist.begin(), p.best_hist.end(), [&](double b) { return fig.best > b; });
    p.tested += static_cast<std::int64_t>(run.pop.size());
    p.grid = std::move(fig.grid);
    p.champ_cell = fig.champ_cell;
    p.best_hist.push_back(fig.best);
    p.mid_hist.push_back(fig.mid);
    p.species = fig.species;
  });
  return new_best;
}

// The tournament winner among 3 distinct entries drawn in one sample.
const Json& pick(SeededRng& rng, const std::vector<Scored>& shared) {
  const std::vector<std::size_t> drawn = rng.sample(shared.size(), 3);
  std::size_t best = drawn.front();
  for (std::size_t i : drawn) {
    // On equal scores the entry drawn first wins.
    if (shared[i].fit > shared[best].fit) best = i;
  }
  return shared[best].genome;
}

// Logs at most one genome: the first of up to 40 behind the elites with a positive score under
// half the best. With a best of 4.0, a score of 1.9 qualifies and 2.0 does not.
void log_left_behind(Job& job, const std::vector<Scored>& sorted, std::int64_t elite_n) {
  const double best = sorted.front().fit;
  const std::size_t from = static_cast<std::size_t>(elite_n);
  const std::size_t to = std::min(sorted.size(), from + 40);
  for (std::size_t i = from; i < to; ++i) {
    const double f = sorted[i].fit;
    if (f > 0 && f < best * 0.5) {
      job.say(fmt::format("Gen {} · <b>{}</b> left behind (score {:.2f} against {:.2f})", job.progress().gen,
                          _esc(name_of(sorted[i].genome)), f, best));
      return;
    }
  }
}

}  // namespace

double judge_stretches(double fit, const std::vector<SimTrade>& trades, const std::array<std::int64_t, 4>& thirds) {
  int good = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    std::vector<SimTrade> part;
    for (const SimTrade& t : trades) {
      // The stretches are half-open, so a trade on an inner bound counts once, in the later
      // stretch, and one at thirds[3] counts in none.
      if (t.e >= thirds[i] && t.e < thirds[i + 1]) part.push_back(t);
    }
    if (stats(part).exp > 0) ++good;
  }
  const double factor = good == 3 ? 1.0 : good == 2 ? 0.55 : 0.2;
  return common::round_to(fit * factor, 4);
}

double score_genome(const RunState& run, const Json& g) {
  const EntrySignals sig = signals(run.d, g, run.box);
  const SimResult learn = simulate(run.d, g, sig.L, sig.S, sig.dist, WARMUP, run.a, run.cost());
  const double f = fitness(stats(learn.trades), g, run.rules, run.min_learn);
  // A score of zero or less skips the judgement, because a factor below 1 would lift a negative
  // score: -1.0 x 0.2 is -0.2 and would rank higher.
  return f > 0 ? judge_stretches(f, learn.trades, run.thirds) : f;
}

void move_family_weights(FamilyWeights& weights, const std::vector<Scored>& sorted) {
  double run_score = 0.0;
  double turn_score = 0.0;
  const std::size_t top = std::min(sorted.size(), std::max<std::size_t>(4, sorted.size() / 4));
  for (std::size_t i = 0; i < top; ++i) {
    const double f = sorted[i].fit > 0 ? sorted[i].fit : 0.0;
    (nature_of(sorted[i].genome) == "run" ? run_score : turn_score) += f;
  }
  const double tot = run_score + turn_score;
  // Without a positive score there is no share to compute, and the division by `tot` is avoided.
  if (!(tot > 0)) return;
  const auto moved = [&](std::string_view family, double score) {
    const double old = weights.get(family).value_or(1.0);
    // The pull is toward 0.4 for a family with no share and 2.0 for one with all of it, so a
    // losing family fades but keeps some weight: 1.0 with share 0 becomes 0.82.
    weights.set(family, common::round_to(0.7 * old + 0.3 * (0.4 + 1.6 * score / tot), 3));
  };
  moved("run", run_score);
  moved("turn", turn_score);
}

// Expects `sorted` best first, so that the best genome of each trigger type keeps its full score
// and later ones lose more. The result stays in input order, where shared scores need not descend;
// pick compares scores and does not rely on order.
std::vector<Scored> shared_pool(const std::vector<Scored>& sorted) {
  std::map<std::string, int> count;
  std::vector<Scored> shared;
  shared.reserve(sorted.size());
  for (const Scored& s : sorted) {
    const int k = ++count[trigger_type(s.genome)];
    // Dividing a negative score would bring it nearer to 0 and reward crowding, so it stays as it
    // is.
    shared.push_back({s.fit > 0 ? s.fit / std::sqrt(static_cast<double>(k)) : s.fit, s.genome});
  }
  return shared;
}

std::int64_t elite_count(std::int64_t pop_size) { return std::max<std::int64_t>(2, pop_size / 10); }

std::vector<Json> breed(RunState& run, const std::vector<Scored>& sorted, std::int64_t gen, std::int64_t pop_size,
                        std::vector<std::int64_t>& mutated) {
  // pick draws 3 distinct entries, so a smaller pool could not fill one tournament.
  if (sorted.size() < 3) throw common::ValueError("A tournament needs at least 3 genomes.");
  const std::size_t want = static_cast<std::size_t>(pop_size);
  std::vector<Json> nxt;
  nxt.reserve(want);
  const std::size_t elite_n = std::min(sorted.size(), static_cast<std::size_t>(elite_count(pop_size)));
  for (std::size_t i = 0; i < elite_n; ++i) nxt.push_back(sorted[i].genome);
  // Must outlive the loop: p1 and p2 are references into this pool.
  const std::vector<Scored> shared = shared_pool(sorted);
  const StopK& stop_k = run.dna.stop_k;
  while (nxt.size() < want) {
    const Json& p1 = pick(run.rng, shared);
    Json child;
    std::string op;
    Json parents;
    // Of the children, about 42 % come from crossover alone, 18 % from crossover and mutation, and
    // 40 % from mutation alone. Adding, dropping or reordering a draw changes all that follow for
    // the same seed.
    if (run.rng.random() < 0.6) {
      // A separate tournament that may pick p1 again; "parents" then holds the same id twice.
      const Json& p2 = pick(run.rng, shared);
      child = crossover(run.rng, p1, p2, run.space);
      op = "crossover";
      parents = Json::array({p1.at("_id"), p2.at("_id")});
      if (run.rng.random() < 0.3) {
        Mutation m = mutate(run.rng, child, run.space, stop_k);
        child = std::move(m.child);
        op = "crossover + " + m.what;
      }
    } else {
      Mutation m = mutate(run.rng, p1, run.space, stop_k);
      child = std::move(m.child);
      op = "mutation: " + m.what;
      parents = Json::array({p1.at("_id")});
      // Taken before the child is appended, so the size is the position it will get.
      mutated.push_back(static_cast<std::int64_t>(nxt.size()));
    }
    child["_id"] = run.ids.next();
    child["_op"] = op;
    child["_parents"] = std::move(parents);
    child["_gen"] = gen + 1;
    nxt.push_back(std::move(child));
  }
  return nxt;
}

void evolve(Job& job, RunState& run) {
  job.update([](Progress& p) { p.phase = "Evolving"; });
  for (std::int64_t gen = 1; gen <= job.gens; ++gen) {
    // Checked once per generation, before scoring, so a generation that has begun is finished and
    // its figures are published.
    if (job.stop) return;
    job.update([&](Progress& p) { p.gen = gen; });
    std::vector<Scored> in_order = score_population(job, run);
    // A copy, because grid cells and mutated positions refer to population order.
    std::vector<Scored> sorted = in_order;
    std::stable_sort(sorted.begin(), sorted.end(), by_fit);
    const bool new_best = publish(job, run, gen, figures_of(in_order, sorted));
    if (new_best) {
      job.say(fmt::format("<span class=\"y\">★ Gen {}</span> new best <b>{}</b> · score {:.2f}", gen,
                          _esc(name_of(sorted.front().genome)), sorted.front().fit));
    }
    move_family_weights(*run.space.family_weights(), sorted);
    const Json dna = run.dna.to_json();
    job.update([&](Progress& p) { p.dna = dna; });
    // The last generation is not bred from, so run.pop ends as the population just scored.
    if (gen == job.gens) return;
    std::vector<std::int64_t> mutated;
    run.pop = breed(run, sorted, gen, job.pop_size, mutated);
    // Positions were added in ascending order, so the 60 lowest remain.
    if (mutated.size() > 60) mutated.resize(60);
    job.update([&](Progress& p) { p.mutated = std::move(mutated); });
    if (gen % 4 == 0) log_left_behind(job, sorted, elite_count(job.pop_size));
  }
}

}  // namespace marnix
