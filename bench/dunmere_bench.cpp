// Implied volatility over a realistic index chain, Black-76 with Greeks, and max pain over
// a whole chain.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/dunmere/dunmere.hpp"

namespace {

// Times three option calculations: solving volatility from price, pricing with Greeks, and finding
// max pain. The volatility bench takes prices that chain() made from a known smile and hands them
// back to the solver with the same forward, time and rate; those constants must stay equal in both
// places. The three benches share one grid of 250 strikes, 17,750 to 30,200, prepared before the
// timing loop.
struct Quote {
  double price, K;
  dunmere::OptionType type;
};

// 250 strikes 50 apart around a 24,000 forward, both sides, 21 days out, with a smile.
std::vector<Quote> chain() {
  const double F = 24000.0, T = 21.0 / 365.0, r = 0.065;
  std::vector<Quote> out;
  for (int i = 0; i < 250; ++i) {
    const double K = F + (i - 125) * 50.0;
    const double m = std::log(K / F);
    // At the forward m is 0 and sigma 0.13; the lowest strike, 17,750, has m about -0.30 and sigma
    // about 0.22.
    const double sigma = 0.13 - 0.12 * m + 0.6 * m * m;
    for (dunmere::OptionType type : {dunmere::OptionType::kCall, dunmere::OptionType::kPut}) {
      const double p = dunmere::b76_price(F, K, T, r, sigma, type);
      // Options worth 0.05 or less are left out, so the counters use the size of the list and not
      // 500.
      if (p > 0.05) out.push_back({p, K, type});
    }
  }
  return out;
}

void BM_ImpliedVolChain(benchmark::State& state) {
  const auto quotes = chain();
  const double F = 24000.0, T = 21.0 / 365.0, r = 0.065;
  for (auto _ : state)
    for (const auto& q : quotes) benchmark::DoNotOptimize(dunmere::implied_vol(q.price, F, q.K, T, r, q.type));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(quotes.size()));
  // Rate and invert together turn the count into time per solve, held in seconds: 1,000,000 solves
  // in 0.1 s give 1e-7.
  state.counters["ns_per_iv"] = benchmark::Counter(
      static_cast<double>(state.iterations() * quotes.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["options"] = static_cast<double>(quotes.size());
}
BENCHMARK(BM_ImpliedVolChain)->Unit(benchmark::kMicrosecond);

void BM_B76Greeks(benchmark::State& state) {
  std::vector<double> strikes;
  for (int i = 0; i < 250; ++i) strikes.push_back(24000.0 + (i - 125) * 50.0);
  for (auto _ : state)
    for (double K : strikes) benchmark::DoNotOptimize(dunmere::b76(24000.0, K, 21.0 / 365.0, 0.065, 0.14, dunmere::OptionType::kCall));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(strikes.size()));
  state.counters["ns_per_b76"] = benchmark::Counter(
      static_cast<double>(state.iterations() * strikes.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_B76Greeks)->Unit(benchmark::kMicrosecond);

// 250 strikes with OI peaking near the money; a few quotes without OI.
void BM_MaxPain250(benchmark::State& state) {
  std::vector<double> strikes, ce, pe;
  for (int i = 0; i < 250; ++i) {
    strikes.push_back(24000.0 + (i - 125) * 50.0);
    // The weight is 1 at the middle strike and 0.5 ten strikes away: 1 / (1 + 0.01 x 100).
    const double near = 1.0 / (1.0 + 0.01 * (i - 125) * (i - 125));
    // Call OI is missing at i = 5, 42, 79 and so on, put OI at 9, 50, 91 and so on; no strike
    // lacks both.
    ce.push_back(i % 37 == 5 ? NAN : std::round(2e6 * near + 1000.0 * (i % 7)));
    pe.push_back(i % 41 == 9 ? NAN : std::round(1.8e6 * near + 900.0 * (i % 5)));
  }
  for (auto _ : state) benchmark::DoNotOptimize(dunmere::max_pain(strikes, ce, pe));
}
BENCHMARK(BM_MaxPain250)->Unit(benchmark::kMicrosecond);

}  // namespace
