// The writer trap map over a synthetic 375-minute day of 81 strikes whose OI builds up
// through the morning and is partly bought back after noon, so the books become worth
// reading and every heat-map column searches break-even spots. The counters give the
// engine's Black-76 calls per replay: b76 for deltas, b76_price in the break-even
// searches (the link wraps both dunmere functions).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "common/value/json.hpp"
#include "common/numbers/rng.hpp"
#include "option_engines/gorvast/gorvast.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace {

std::atomic<long> g_b76_calls{0};    // b76 with its Greeks (the deltas)
std::atomic<long> g_price_calls{0};  // b76_price (the break-even searches)

}  // namespace

extern "C" dunmere::Greeks __real__ZN7dunmere3b76EdddddNS_10OptionTypeE(double F, double K, double T, double r, double sigma, dunmere::OptionType type);
extern "C" dunmere::Greeks __wrap__ZN7dunmere3b76EdddddNS_10OptionTypeE(double F, double K, double T, double r, double sigma, dunmere::OptionType type) {
  g_b76_calls.fetch_add(1, std::memory_order_relaxed);
  return __real__ZN7dunmere3b76EdddddNS_10OptionTypeE(F, K, T, r, sigma, type);
}
extern "C" double __real__ZN7dunmere9b76_priceEdddddNS_10OptionTypeE(double F, double K, double T, double r, double sigma, dunmere::OptionType type);
extern "C" double __wrap__ZN7dunmere9b76_priceEdddddNS_10OptionTypeE(double F, double K, double T, double r, double sigma, dunmere::OptionType type) {
  g_price_calls.fetch_add(1, std::memory_order_relaxed);
  return __real__ZN7dunmere9b76_priceEdddddNS_10OptionTypeE(F, K, T, r, sigma, type);
}

namespace {

using common::Json;

constexpr int kMinutes = 375;
constexpr int kStrikes = 81;
constexpr double kOpen = 1736135100.0;  // 2025-01-06 09:15 IST

quendal::MinuteSeries synthetic_day() {
  common::Mt19937 g(11);
  quendal::MinuteSeries day;
  double spot = 22000.0;
  for (int m = 0; m < kMinutes; ++m) {
    spot += g.uniform(-6.0, 7.0);
    const double T = (3.0 - m / 375.0) / 365.0;
    Json strikes = Json::array();
    Json ce = {{"ltp", Json::array()}, {"oi", Json::array()}, {"iv", Json::array()}};
    Json pe = ce;
    for (int i = 0; i < kStrikes; ++i) {
      const double K = 20000.0 + 50.0 * i;
      strikes.push_back(K);
      const double iv = 0.12 + 0.00002 * std::fabs(K - 22000.0);
      // Written through the morning, a share bought back after noon.
      const double built = m < 200 ? 120.0 * m : 24000.0 - 60.0 * (m - 200);
      for (auto [side, type] : {std::pair<Json*, dunmere::OptionType>{&ce, dunmere::OptionType::kCall}, {&pe, dunmere::OptionType::kPut}}) {
        const double price = dunmere::b76_price(spot, K, T, 0.065, iv, type);
        (*side)["ltp"].push_back(std::round(std::max(price, 0.05) * 20.0) / 20.0);
        (*side)["oi"].push_back(static_cast<std::int64_t>(50000.0 + built + g.uniform(-40.0, 40.0)));
        (*side)["iv"].push_back(iv);
      }
    }
    const Json rec = {{"ts", kOpen + 60.0 * m}, {"spot", spot},   {"lot", 75},  {"T", T},
                      {"fwd", spot * 1.0005},   {"strikes", strikes}, {"ce", ce}, {"pe", pe}};
    day.push_back(std::make_shared<const quendal::ChainSnapshot>(quendal::from_json(rec)));
  }
  return day;
}

const quendal::MinuteSeries& day() {
  static const quendal::MinuteSeries d = synthetic_day();
  return d;
}

void BM_Analyze(benchmark::State& state) {
  const auto interval = static_cast<std::int64_t>(state.range(0));
  const auto each_side = static_cast<std::int64_t>(state.range(1));
  const quendal::MinuteSeries& snaps = day();
  std::size_t meaningful = 0;
  g_b76_calls = 0;
  g_price_calls = 0;
  for (auto _ : state) {
    const Json r = gorvast::analyze(snaps, 0.065, interval, each_side);
    meaningful = 0;
    for (const Json& row : r["now"]) meaningful += row["meaningful"].get<bool>();
    benchmark::DoNotOptimize(r);
  }
  const auto per_replay = [&](long n) { return static_cast<double>(n) / static_cast<double>(state.iterations()); };
  state.counters["b76"] = per_replay(g_b76_calls.load());
  state.counters["b76_price"] = per_replay(g_price_calls.load());
  state.counters["meaningful_rows"] = static_cast<double>(meaningful);
}

BENCHMARK(BM_Analyze)->Args({5, 10})->Args({1, 25})->Unit(benchmark::kMillisecond);

}  // namespace
