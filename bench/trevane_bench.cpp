// The MT5 bridge: the entry check every call runs, reading a large candle answer, the symbol
// search and one candle request against an EA that answers at once.
#include <benchmark/benchmark.h>

#include "common/time/clock.hpp"
#include "mt5_bridge/bridge.hpp"
#include "mt5_bridge/trevane.hpp"
#include "testing/fake_ea.hpp"

namespace {

using testing_support::FakeEa;
using testing_support::Pace;
using testing_support::Mt5Computer;
using testing_support::WineLayout;

// Ten Common Files folders: the roaming one live, nine Wine terminals stale or silent.
void BM_StatusOverTenFolders(benchmark::State& state) {
  Mt5Computer computer;
  FakeEa live(computer.roaming_common());
  live.beat(1.0);
  for (int i = 0; i < 9; ++i) {
    const auto root = computer.wine_root("com.broker" + std::to_string(i) + ".mt5");
    FakeEa stale(Mt5Computer::wine_common(root, "user", WineLayout::kAppDataRoaming));
    if (i % 2 == 0) stale.beat(600.0);
    computer.roaming_experts("T" + std::to_string(i));
  }
  if (trevane::common_dirs().size() != 10) state.SkipWithError("expected ten Common Files folders");
  for (auto _ : state) {
    common::Json reply = trevane::status();
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_StatusOverTenFolders)->Unit(benchmark::kMicrosecond);

void BM_ParseFiftyThousandRows(benchmark::State& state) {
  std::string text = "#0123456789ab|OK|EURUSD.x|7200|5\r\n";
  for (int i = 0; i < 50000; ++i) {
    text += std::to_string(1700000000 + 60 * i) + ",1.08" + std::to_string(100 + i % 900) + ",1.0899" +
            std::to_string(i % 10) + ",1.07912,1.08456," + std::to_string(100 + i % 5000) + "\r\n";
  }
  for (auto _ : state) {
    trevane::Rates reply = trevane::parse_answer(text, "EURUSD", 0);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ParseFiftyThousandRows)->Unit(benchmark::kMillisecond);

void BM_SymbolsOverThirtyThousandLines(benchmark::State& state) {
  Mt5Computer computer;
  FakeEa ea(computer.roaming_common());
  ea.beat();
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "SYM" + std::to_string(i) + ".x|Symbol number " + std::to_string(i) + "\r\n";
  ea.write_symbols(text);
  for (auto _ : state) {
    // A key found near the end, so the whole file is searched.
    common::Json reply = trevane::symbols("29999", 40);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_SymbolsOverThirtyThousandLines)->Unit(benchmark::kMillisecond);

// Wall time of one request: writing it, the polls and reading the answer (the EA answers
// within a millisecond).
void BM_RatesRoundTrip(benchmark::State& state) {
  Mt5Computer computer;
  FakeEa ea(computer.roaming_common());
  ea.beat();
  ea.start(Pace::kRealTime);
  for (auto _ : state) {
    trevane::Rates reply = trevane::rates("EURUSD", "M1", 300);
    benchmark::DoNotOptimize(reply);
  }
  ea.stop();
}
BENCHMARK(BM_RatesRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
