// The trade store at a day of real trades: 1.2 million trades in 1,200 pages of 1,000.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>

#include "common/time/clock.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/rng.hpp"
#include "order_flow/pellum/pellum.hpp"

namespace {

// Must stay a multiple of kPage: day_of_pages fills every page completely, so a remainder would
// add trades beyond this count.
constexpr std::size_t kTrades = 1'200'000;
constexpr std::size_t kPage = 1000;

// Pages of trades over the last 23 hours, prices walking, sides mixed, a few trades per ms.
std::vector<pellum::TradeArrays> day_of_pages() {
  common::Mt19937 g(7);
  // The start hangs on the clock, so the times differ from run to run although the seed is fixed.
  // Steps of 0 to 129 ms average 64.5 ms, and 1.2 million of them take about 21.5 hours, so the
  // last trade falls some 1.5 hours before now.
  const std::int64_t start = static_cast<std::int64_t>((common::now() - 23 * 3600.0) * 1000.0);
  std::vector<pellum::TradeArrays> pages;
  double price = 60000.0;
  std::int64_t t = start;
  for (std::size_t first = 0; first < kTrades; first += kPage) {
    std::vector<std::int64_t> id(kPage), time(kPage);
    std::vector<double> p(kPage), q(kPage);
    std::vector<std::int8_t> s(kPage);
    for (std::size_t k = 0; k < kPage; ++k) {
      // Ids run on from page to page without a gap: the first page holds 1 to 1000, the second
      // starts at 1001.
      id[k] = static_cast<std::int64_t>(first + k + 1);
      // The cast drops the fraction, so a step can be 0 and neighbouring trades can share a time;
      // times never go backwards.
      t += static_cast<std::int64_t>(g.uniform(0.0, 130.0));
      time[k] = t;
      price += g.uniform(-0.5, 0.5);
      p[k] = price;
      q[k] = g.uniform(0.001, 0.5);
      s[k] = g.uniform(0.0, 1.0) < 0.5 ? 1 : -1;
    }
    pages.push_back(pellum::make_trade_arrays(id, time, p, q, s));
  }
  return pages;
}

// One store for all the benchmarks, filled at the first call by setting its chunks directly. It
// lives on the heap and is not deleted, so no destructor runs for it at exit.
pellum::TradeStore& full_store() {
  static pellum::TradeStore* s = [] {
    auto* store = new pellum::TradeStore("BTCUSDT");
    store->chunks = day_of_pages();
    return store;
  }();
  return *s;
}

void BM_ArraysRebuildAfterChange(benchmark::State& state) {
  pellum::TradeStore& s = full_store();
  for (auto _ : state) {
    {
      // The merged arrays are dropped under the store's lock. The inner block releases it before
      // arrays() is called, so this thread does not hold it during the rebuild.
      std::lock_guard guard(s.lock);
      s.merged.reset();
    }
    benchmark::DoNotOptimize(s.arrays());
  }
}
BENCHMARK(BM_ArraysRebuildAfterChange)->Unit(benchmark::kMillisecond);

void BM_ArraysCached(benchmark::State& state) {
  pellum::TradeStore& s = full_store();
  // An untimed first call, so that the loop measures repeated requests on an unchanged store.
  s.arrays();
  for (auto _ : state) benchmark::DoNotOptimize(s.arrays());
}
BENCHMARK(BM_ArraysCached)->Unit(benchmark::kMicrosecond);

void BM_SliceLastHour(benchmark::State& state) {
  pellum::TradeStore& s = full_store();
  // The hour is counted back in milliseconds from the last trade, not from the clock, because the
  // trades end well before now. At 64.5 ms a trade it holds about 55,800 trades.
  const std::int64_t from = s.arrays().t.back() - 3'600'000;
  for (auto _ : state) benchmark::DoNotOptimize(s.slice(from));
}
BENCHMARK(BM_SliceLastHour)->Unit(benchmark::kMicrosecond);

// Points the store's disk directory at a temporary one named by process id, so runs side by side
// do not share files. It has to be called before any save or load; the work is done only once.
std::filesystem::path bench_dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("pellum-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    pellum::DISK_DIR().set(d.string());
    return d;
  }();
  return dir;
}

void BM_Save(benchmark::State& state) {
  bench_dir();
  pellum::TradeStore& s = full_store();
  for (auto _ : state) s.save(pellum::SaveMode::kForce);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  bench_dir();
  // Saving first gives the loop an archive to read even when this benchmark is run alone.
  full_store().save(pellum::SaveMode::kForce);
  for (auto _ : state) {
    // The symbol must match that of full_store, whose archive is read back. A new store each time
    // means that no trades are in memory before load.
    pellum::TradeStore fresh("BTCUSDT");
    if (!fresh.load()) state.SkipWithError("the archive did not load");
    benchmark::DoNotOptimize(fresh.chunks);
  }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_Aggregate100ms(benchmark::State& state) {
  // The arrays are fetched before the loop, so only the grouping is timed.
  const pellum::TradeArrays a = full_store().arrays();
  for (auto _ : state) benchmark::DoNotOptimize(pellum::aggregate(a.t, a.p, a.q, a.side, 100));
}
BENCHMARK(BM_Aggregate100ms)->Unit(benchmark::kMillisecond);

void BM_ArraysReplyText(benchmark::State& state) {
  const pellum::TradeArrays a = full_store().arrays();
  const common::WriteOptions out = common::compact_text();
  for (auto _ : state) benchmark::DoNotOptimize(pellum::trade_arrays_text(a, out));
}
BENCHMARK(BM_ArraysReplyText)->Unit(benchmark::kMillisecond);

// Same trades and same write options as BM_ArraysReplyText, but by way of a Json value, so the two
// times show what building that value costs.
void BM_ArraysReplyThroughJson(benchmark::State& state) {
  const pellum::TradeArrays a = full_store().arrays();
  const common::WriteOptions out = common::compact_text();
  for (auto _ : state) benchmark::DoNotOptimize(common::dump(pellum::trade_arrays_json(a), out));
}
BENCHMARK(BM_ArraysReplyThroughJson)->Unit(benchmark::kMillisecond);

}  // namespace
