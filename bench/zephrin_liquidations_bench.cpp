// The liquidation store: a million adds, and the day's report over 300,000 rows while
// another thread keeps adding.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "crypto/zephrin.hpp"
#include "testing/fake_clock.hpp"

namespace {

constexpr double kNow = 1'800'000'000.0;
const char* const kCoins[] = {"BTC", "ETH", "SOL", "XRP", "DOGE", "BNB", "ADA", "SUI", "LINK", "AVAX", "LTC", "TRX",
                              "TON", "PEPE", "WIF", "ARB", "OP", "APT", "NEAR", "DOT", "BCH", "ENA", "WLD", "FARTCOIN"};
const char* const kVenues[] = {"binance", "bybit", "okx"};

// The index picks everything: 24 is the length of kCoins and a multiple of both 3 and 2, so a coin
// keeps one venue and one side (BTC is binance and short, ETH bybit and long). Times rise evenly
// from `from` and stop one step short of `to`.
void fill(zephrin::Liquidations& liq, int n, double from, double to) {
  for (int k = 0; k < n; ++k) {
    const std::string coin = kCoins[k % 24];
    liq.add(kVenues[k % 3], coin, k % 2 ? "long" : "short", 1000.0 + k % 977, 100.0 + k % 13,
            from + (to - from) * k / n);
  }
}

void BM_AddMillion(benchmark::State& state) {
  testing_support::ScopedFakeClock clock(kNow);
  for (auto _ : state) {
    zephrin::Liquidations liq;
    fill(liq, 1'000'000, kNow - 3600, kNow);
    benchmark::DoNotOptimize(liq.venue_threads());
  }
}
BENCHMARK(BM_AddMillion)->Unit(benchmark::kMillisecond);

void BM_ReportDayOf300kWhileAdding(benchmark::State& state) {
  testing_support::ScopedFakeClock clock(kNow);
  zephrin::Liquidations liq;
  // Starting 86,000 s back leaves 400 s of room inside the 86,400 s window.
  fill(liq, 300'000, kNow - 86000, kNow);
  std::atomic<bool> done{false};
  std::thread adder([&] {
    for (int k = 0; !done.load(); ++k) {
      liq.add("bybit", "BTC", "long", 500, 100, kNow);
      // The pause after one add in 64 slows the growth of the store under test.
      if (k % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (auto _ : state) benchmark::DoNotOptimize(liq.report(86400));
  // The flag must be set before the join, since the adder loops until it sees it.
  done.store(true);
  adder.join();
}
BENCHMARK(BM_ReportDayOf300kWhileAdding)->Unit(benchmark::kMillisecond);

}  // namespace
