// The MT5 bridge's entry check: status() runs on every bridge call through require().
#include <benchmark/benchmark.h>

#include "mt5_bridge/trevane.hpp"
#include "testing/fake_ea.hpp"

namespace {

using testing_support::FakeEa;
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

}  // namespace
