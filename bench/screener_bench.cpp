// The screener's series primitives, table work and scan engine, at the sizes of one scan
// and of one poll.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/candles/candle_table.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "common/numbers/rng.hpp"
#include "platform/sectors/sectors.hpp"
#include "screener/members.hpp"
#include "screener/scan/scan.hpp"
#include "screener/screener.hpp"
#include "screener_walk_fixture.hpp"


namespace {

// A sine wave between 90 and 110 that repeats about every 63 bars, so the averages see both rises
// and falls. Every element holds a value.
screener::Series closes(std::size_t n) {
  screener::Series xs;
  xs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) xs.emplace_back(100.0 + 10.0 * std::sin(static_cast<double>(i) * 0.1));
  return xs;
}

// The average is a template argument, so the three benchmarks share one body and differ only in
// the function they call.
template <screener::Series (*Fn)(const screener::Series&, std::int64_t)>
void BM_Average(benchmark::State& state) {
  const screener::Series xs = closes(420);
  for (auto _ : state) benchmark::DoNotOptimize(Fn(xs, 14));
}
BENCHMARK(BM_Average<screener::sma>)->Name("sma_420");
BENCHMARK(BM_Average<screener::ema>)->Name("ema_420");
BENCHMARK(BM_Average<screener::rma>)->Name("rma_420");

// The scan's RSI on 525,000 closes, its series reused from call to call as the engine's
// per-thread scan is, beside a plain single loop of the same arithmetic in the same order
// into one reused result array.
screener::detail::Scan long_scan() {
  // Only n and the closes are filled, and n must match the number of closes pushed.
  screener::detail::Scan s;
  s.n = 525000;
  for (std::size_t i = 0; i < s.n; ++i) s.c.push_back(100.0 + 10.0 * std::sin(static_cast<double>(i) * 0.1));
  return s;
}

void BM_ScanRsi_525k(benchmark::State& state) {
  // The scan is not const because rsi writes its result into it. Keeping it outside the loop lets
  // later calls reuse its arrays.
  screener::detail::Scan s = long_scan();
  for (auto _ : state) {
    screener::detail::rsi(s, 14);
    benchmark::DoNotOptimize(s.rsi.data());
  }
}
BENCHMARK(BM_ScanRsi_525k)->Unit(benchmark::kMillisecond);

// Seeds the average gain and loss with plain means of the first len changes, then smooths them bar
// by bar. The caller must pass at least one close and an out as long as c, since out is written by
// index and never resized.
void plain_rsi(const std::vector<double>& c, std::int64_t len, screener::Series& out) {
  const double alpha = 1.0 / static_cast<double>(len), keep = 1.0 - alpha;
  common::NeumaierSum up_seed, down_seed;
  double up = 0.0, down = 0.0;
  out[0] = std::nullopt;
  for (std::size_t i = 1; i < c.size(); ++i) {
    const double rise = c[i] - c[i - 1], fall = c[i - 1] - c[i];
    // One of the pair is zero on every ordinary bar: a close going from 102 to 100 gives gain 0
    // and loss 2. Both are zero when the close doesn't move.
    const double gain = 0.0 > rise ? 0.0 : rise, loss = 0.0 > fall ? 0.0 : fall;
    const auto count = static_cast<std::int64_t>(i);
    // With len 14, bars 1 to 13 only add to the sums and stay empty, bar 14 gives the first value
    // from the mean of 14 changes, and bar 15 is the first to be smoothed.
    if (count <= len) {
      up_seed.add(gain);
      down_seed.add(loss);
      if (count < len) {
        out[i] = std::nullopt;
        continue;
      }
      up = up_seed.value() / static_cast<double>(len);
      down = down_seed.value() / static_cast<double>(len);
    } else {
      // With len 14, an average gain of 1.0 and a new gain of 2.0 give 2/14 + 13/14, about 1.071.
      const double ua = alpha * gain, ub = keep * up;
      up = ua + ub;
      const double da = alpha * loss, db = keep * down;
      down = da + db;
    }
    // The zero loss is tested first, which avoids dividing by zero and makes a flat series read
    // 100. Otherwise an average gain of 2 against a loss of 1 gives 100 - 100/3, about 66.67.
    out[i] = down == 0 ? 100.0 : up == 0 ? 0.0 : 100 - 100 / (1 + up / down);
  }
}

void BM_PlainScanRsi_525k(benchmark::State& state) {
  const screener::detail::Scan s = long_scan();
  // Sized once here, so the timed loop allocates no result array.
  screener::Series out(s.n);
  for (auto _ : state) {
    plain_rsi(s.c, 14, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainScanRsi_525k)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_UniverseIndiaSectors(benchmark::State& state) {
  // The built-in lists: the member load finds no module and asks no exchange.
  sectors::ScopedModule offline(std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(screener::universe("INDIA SECTORS"));
  // The wait comes after the timed loop and while the offline override is still in scope.
  screener::detail::members_cache().wait();
}
BENCHMARK(BM_UniverseIndiaSectors)->Name("universe_india_sectors");

void BM_ParseWatchlist(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 100; ++i) {
    const char* prefix[] = {"NSE:", "bse:", "BINANCE:", "MT5:", ""};
    // Prefixes cycle every five entries and the suffix comes on every third, so the mix repeats
    // every 15: entry 0 is "NSE:symbol0usdt" and entry 4 is a bare "symbol4". Each entry ends with
    // both a comma and a newline.
    text += std::string(prefix[i % 5]) + "symbol" + std::to_string(i) + (i % 3 == 0 ? "usdt" : "") + ",\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(screener::parse_watchlist(text));
}
BENCHMARK(BM_ParseWatchlist)->Name("parse_watchlist_100");

}  // namespace

namespace {

void BM_Weekly(benchmark::State& state) {
  screener::Json daily = screener::Json::array();
  const std::int64_t start = 1735516800 - 19800;
  for (int d = 0; d < 420; ++d) {
    const double c = 100.0 + static_cast<double>(d % 17);
    // Bars are exactly one day apart with no days left out, so the 420 bars cover 60 times seven
    // days.
    daily.push_back({{"time", start + d * 86400}, {"open", c}, {"high", c + 2}, {"low", c - 2}, {"close", c + 1},
                     {"volume", 1000 + d}});
  }
  for (auto _ : state) benchmark::DoNotOptimize(screener::weekly(daily));
}
BENCHMARK(BM_Weekly)->Name("weekly_420");

}  // namespace

namespace {

using bench_fixture::daily_walk;

// The settings pass through params once, before any timing, so the engine benchmarks don't include
// that cost.
screener::Json settings(const char* logic) { return screener::params(screener::Json{{"logic", logic}}); }

// One engine call on records in memory, the row written out as the reply text.
void BM_Engine(benchmark::State& state, int bars, const char* logic, screener::NewestBar newest) {
  // The seed is fixed, so cases with the same bar count run on the same candles and differ only in
  // logic and in how the newest bar is treated.
  const screener::Json candles = daily_walk(bars, 5);
  const screener::Json p = settings(logic);
  for (auto _ : state) {
    benchmark::DoNotOptimize(common::dump(screener::engine(candles, p, newest), common::compact_text()));
  }
}
// The second argument is only a label in the benchmark's name. The values after it are what the
// run uses, so keep the two in step.
BENCHMARK_CAPTURE(BM_Engine, 300_pro_closed, 300, "pro", screener::NewestBar::closed)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 300_pro_forming, 300, "pro", screener::NewestBar::forming)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 300_classic_closed, 300, "classic", screener::NewestBar::closed)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 300_classic_forming, 300, "classic", screener::NewestBar::forming)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 420_pro_closed, 420, "pro", screener::NewestBar::closed)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 420_pro_forming, 420, "pro", screener::NewestBar::forming)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 420_classic_closed, 420, "classic", screener::NewestBar::closed)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 420_classic_forming, 420, "classic", screener::NewestBar::forming)
    ->Unit(benchmark::kMicrosecond);

// The host's text path: the request text read into a candle table, the engine run, the
// reply written.
void BM_EngineText(benchmark::State& state, int bars) {
  // Built once before timing, so writing the request is not measured, while reading it is part of
  // every iteration.
  const std::string body =
      common::dump(screener::Json::array({daily_walk(bars, 5), settings("pro"), false}), common::compact_text());
  for (auto _ : state) {
    auto call = common::read_candle_call(body, screener::ENGINE_FIELDS);
    // Index 1 is the settings object of the request array. The trailing false is not passed on, so
    // the engine runs with its default for the newest bar.
    benchmark::DoNotOptimize(
        common::dump(screener::engine(call->candles, common::arg(call->args, 1)), common::compact_text()));
  }
}
BENCHMARK_CAPTURE(BM_EngineText, 300, 300)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineText, 420, 420)->Unit(benchmark::kMicrosecond);

// One INDIA SECTORS poll: 700 symbols of 300 bars, each row graded and scored.
void BM_IndiaSectorsPoll(benchmark::State& state) {
  std::vector<screener::Json> symbols;
  // Seeds 100 to 799 give each symbol its own walk, so the poll doesn't repeat one set of candles.
  for (int k = 0; k < 700; ++k) symbols.push_back(daily_walk(300, 100 + k));
  const screener::Json p = settings("pro");
  for (auto _ : state) {
    for (const auto& candles : symbols) {
      // The order matters: grade reads the engine's row, move_power gets that row with the grade
      // already in it, and the dump comes last so the text carries both. One iteration covers all
      // 700 symbols, so divide the reported time by 700 for the cost of one row.
      screener::Json row = screener::engine(candles, p, screener::NewestBar::forming);
      row["grade"] = screener::grade(row);
      row["movePower"] = screener::move_power(row);
      benchmark::DoNotOptimize(common::dump(row, common::compact_text()));
    }
  }
}
BENCHMARK(BM_IndiaSectorsPoll)->Unit(benchmark::kMillisecond);

}  // namespace
