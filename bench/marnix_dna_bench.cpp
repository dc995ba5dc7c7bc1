// The market DNA of a run's learn part: 75,000 five-minute bars of an Indian index with
// volume and opening gaps, so all five findings are measured; each pass on a data set whose
// series cache is cold.
#include <benchmark/benchmark.h>

#include "common/numbers/rng.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/texts/dna.hpp"
#include "testing/candles.hpp"

namespace {

using common::Json;

Json index_candles(std::size_t sessions) {
  constexpr std::size_t per_session = 75;  // 09:15 to 15:30
  std::vector<testing_support::CandleRow> rows = testing_support::random_walk(sessions * per_session, 7, 0.0, 20000);
  common::Mt19937 g(3);
  Json candles = Json::array();
  double offset = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i % per_session == 0) offset += g.uniform(-8, 8);  // the opening gap
    const auto& r = rows[i];
    const std::int64_t day = static_cast<std::int64_t>(i / per_session);
    const std::int64_t t = 1600000000 / 86400 * 86400 + day * 86400 + 3 * 3600 + 45 * 60 +
                           static_cast<std::int64_t>(i % per_session) * 300;
    candles.push_back({{"time", t},
                       {"open", r[0] + offset},
                       {"high", r[1] + offset},
                       {"low", r[2] + offset},
                       {"close", r[3] + offset},
                       {"volume", g.uniform(50, 300)}});
  }
  return candles;
}

void BM_MarketDnaCold75000(benchmark::State& state) {
  const Json candles = index_candles(1000);
  for (auto _ : state) {
    state.PauseTiming();
    const marnix::Data d(candles, "india-index", 300);
    state.ResumeTiming();
    const marnix::MarketDna dna = marnix::market_dna(d, marnix::WARMUP, static_cast<std::int64_t>(d.n()));
    if (dna.findings.size() != 5) state.SkipWithError("not all five findings were measured");
    benchmark::DoNotOptimize(dna);
  }
}
BENCHMARK(BM_MarketDnaCold75000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
