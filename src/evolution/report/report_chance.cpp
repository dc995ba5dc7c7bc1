// The report's set-up and its chance tests: the unseen and overall trades, the luck test,
// the random-entry test, the run at higher costs and the six stretches of time.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/judge/gene_args.hpp"
#include "evolution/genome/genome.hpp"
#include "evolution/report/report_steps.hpp"

namespace marnix::detail {

namespace {

using common::Json;

constexpr std::int64_t RESAMPLES = 4000;
constexpr std::int64_t RANDOM_RUNS = 300;
constexpr double COST_STRESS = 1.5;
constexpr std::string_view CFG = "run configuration";

// |seed + offset| as the generators take it, without overflowing at the int64 ends.
unsigned __int128 seed_magnitude(std::int64_t seed, std::int64_t offset) {
  const __int128 s = static_cast<__int128>(seed) + offset;
  return static_cast<unsigned __int128>(s < 0 ? -s : s);
}

std::int64_t seed_of(const Json& cfg) {
  const Json& v = need(cfg, "seed", CFG);
  const auto x = common::py_int(v);
  if (!x) throw common::ValueError(fmt::format("The run configuration's \"seed\" must be a whole number, not {}.", common::py_repr(v)));
  return *x;
}

std::vector<SimTrade> run(const ReportSetup& s, const Mask& L, const Mask& S, std::int64_t lo, std::int64_t hi,
                          double cost) {
  return simulate(s.d, s.g, L, S, s.sig.dist, lo, hi, cost).trades;
}

double total_r(const std::vector<SimTrade>& trades) {
  double sum = 0.0;
  for (const SimTrade& t : trades) sum += t.r;
  return sum;
}

}  // namespace

common::Mt19937 mt_at(std::int64_t seed, std::int64_t offset) {
  std::vector<std::uint32_t> words;
  for (unsigned __int128 m = seed_magnitude(seed, offset); m != 0; m >>= 32) {
    words.push_back(static_cast<std::uint32_t>(m & 0xFFFFFFFFu));
  }
  if (words.empty()) words.push_back(0);
  return common::Mt19937::from_words(words);
}

common::Pcg64 pcg_at(std::int64_t seed, std::int64_t offset) {
  // Magnitudes stay within 2^63 + 11, inside 64 bits.
  return common::Pcg64(static_cast<std::uint64_t>(seed_magnitude(seed, offset)));
}

ReportSetup report_setup(const Data& d, const Json& g, const Json& cfg, double box, const Splits& parts) {
  const auto n = static_cast<std::int64_t>(d.n());
  // The stretches read the time of bar WARMUP, so one bar after the warm-up is the least.
  if (!(WARMUP <= parts.a && parts.a <= parts.b && parts.b <= parts.n && parts.n == n && n > WARMUP)) {
    throw common::ValueError(fmt::format(
        "The parts must be three whole numbers a <= b <= n from {} on, n being the {} candles and more than {}, not "
        "{}, {}, {}.",
        WARMUP, n, WARMUP, parts.a, parts.b, parts.n));
  }
  need(cfg, "rules", CFG);
  const std::int64_t seed = seed_of(cfg);
  const double cost = gene_float(cfg, "cost", CFG);
  return {d, g, cfg, box, parts.a, parts.b, parts.n, cost, seed, mt_at(seed, 7), signals(d, g, box)};
}

double luck_from_hits(std::int64_t hits) {
  const double p = static_cast<double>(hits + 1) / static_cast<double>(RESAMPLES + 1);
  const double luck = p * static_cast<double>(LOOKED_AT);
  return luck < 1.0 ? luck : 1.0;
}

double luck_test(const std::vector<double>& r_un, std::int64_t seed) {
  const std::size_t m = r_un.size();
  if (m < 2) return 1.0;
  // All equal means no spread; the computed deviation would be rounding noise.
  if (std::all_of(r_un.begin(), r_un.end(), [&](double x) { return x == r_un[0]; })) return 1.0;
  common::Pcg64 lrng = pcg_at(seed, 11);
  double sum = 0.0;
  for (double x : r_un) sum += x;
  const double mu = sum / static_cast<double>(m);
  std::vector<double> centred(m);
  for (std::size_t i = 0; i < m; ++i) centred[i] = r_un[i] - mu;
  std::int64_t hits = 0;
  for (std::int64_t k = 0; k < RESAMPLES; ++k) {
    double s = 0.0;
    for (std::size_t i = 0; i < m; ++i) s += centred[lrng.bounded(m)];
    if (s / static_cast<double>(m) >= mu) ++hits;
  }
  return luck_from_hits(hits);
}

double random_entry_test(ReportSetup& s, const TradeStats& su) {
  const auto k = static_cast<std::size_t>(su.trades);
  if (k == 0) return 0.0;
  std::vector<std::size_t> bars;
  for (std::int64_t i = s.b; i <= s.n - 2; ++i) {
    if (s.d.entry_ok()[static_cast<std::size_t>(i)] != 0) bars.push_back(static_cast<std::size_t>(i));
  }
  if (bars.size() < k) return 0.0;
  const std::string& side = text_field(s.g, "side", GENOME);
  const auto n = static_cast<std::size_t>(s.n);
  std::int64_t beaten = 0;
  for (std::int64_t run_no = 0; run_no < RANDOM_RUNS; ++run_no) {
    const std::vector<std::size_t> pick = s.rng.sample_indices(bars.size(), k);
    std::vector<double> coin(n);
    for (double& x : coin) x = s.rng.random();
    Mask pl(n, 0), ps(n, 0);
    for (std::size_t p : pick) {
      const std::size_t i = bars[p];
      const bool go_long = side == "long" || (side == "both" && coin[i] < 0.5);
      const bool go_short = side == "short" || (side == "both" && !(coin[i] < 0.5));
      pl[i] = go_long ? 1 : 0;
      ps[i] = go_short ? 1 : 0;
    }
    if (total_r(run(s, pl, ps, s.b, s.n, s.cost)) < su.total) ++beaten;
  }
  return static_cast<double>(beaten) / static_cast<double>(RANDOM_RUNS);
}

std::array<std::int64_t, 7> stretch_edges(std::int64_t n) {
  std::array<std::int64_t, 7> edges{};
  const double usable = static_cast<double>(n) - static_cast<double>(WARMUP);
  for (std::size_t j = 0; j < edges.size(); ++j) {
    edges[j] = WARMUP + common::to_int64(static_cast<double>(j) * usable / 6).value_or(0);
  }
  return edges;
}

ChanceTests chance_tests(ReportSetup& s) {
  ChanceTests c;
  const Mask& L = s.sig.L;
  const Mask& S = s.sig.S;
  c.su_trades = run(s, L, S, s.b, s.n, s.cost);
  c.su = stats(c.su_trades);
  c.all_trades = run(s, L, S, WARMUP, s.a, s.cost);
  for (const SimTrade& t : run(s, L, S, s.a, s.b, s.cost)) c.all_trades.push_back(t);
  for (const SimTrade& t : c.su_trades) c.all_trades.push_back(t);
  c.sa = stats(c.all_trades);
  for (const SimTrade& t : c.all_trades) c.r_all.push_back(t.r);
  for (const SimTrade& t : c.su_trades) c.r_un.push_back(t.r);

  c.luck = luck_test(c.r_un, s.seed);
  c.beats_random = random_entry_test(s, c.su);
  c.s_cost = stats(run(s, L, S, WARMUP, s.n, s.cost * COST_STRESS));

  const auto edges = stretch_edges(s.n);
  for (std::size_t k = 0; k < 6; ++k) {
    const TradeStats st = stats(run(s, L, S, edges[k], edges[k + 1], s.cost));
    const auto to = static_cast<std::size_t>(std::min(edges[k + 1], s.n - 1));
    c.stretches.push_back({s.d.t()[static_cast<std::size_t>(edges[k])], s.d.t()[to], st.total, st.trades});
    if (st.total > 0) ++c.positive_stretches;
  }
  return c;
}

}  // namespace marnix::detail
