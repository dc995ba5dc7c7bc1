// The recorder's store step end to end: maybe_record of a 250-strike live chain (settings
// read, minute claim, band cut, packed body, the minute row and the daily row in SQLite).
// The recorder reads one chain every 3.5 s, so this must stay a small fraction of that.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "option_data/quendal.hpp"
#include "option_data/recorder/maybe_record.hpp"
#include "option_data/recorder/outside_calls.hpp"
#include "broker_chain_fixture.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace {

using common::Json;
using quendal::ChainSnapshot;

using bench_fixture::OPEN;

Json chain(int n, double spot = 24210.0) { return bench_fixture::broker_chain(n, spot, "MASTER"); }

// Session minutes of consecutive weekdays, so every reading is a new minute.
std::vector<double> session_stamps(int count) {
  std::vector<double> out;
  double day = OPEN;
  while (static_cast<int>(out.size()) < count) {
    if (dunmere::market_open(day)) {
      for (int m = 0; m < 375 && static_cast<int>(out.size()) < count; ++m) out.push_back(day + 60 * m + 50.4);
    }
    day += 86400;
  }
  return out;
}

void BM_MaybeRecord250(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("quendal-recorder-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ::setenv("OSTREVANE_DATA_DIR", dir.c_str(), 1);
  quendal::Store store(dir / "varnholt.sqlite");
  quendal::OutsideCalls calls = quendal::outside();
  calls.store = &store;
  const quendal::OutsideCalls previous = quendal::detail::set_outside(calls);
  ChainSnapshot base = quendal::from_broker(chain(250), OPEN);
  quendal::enrich(base, 0.065);
  quendal::aggregate(base);
  const std::vector<double> stamps = session_stamps(20000);
  std::vector<quendal::SnapshotPtr> snaps;
  for (double ts : stamps) {
    ChainSnapshot s = base;
    s.ts = ts;
    snaps.push_back(std::make_shared<const ChainSnapshot>(std::move(s)));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == snaps.size()) {
      state.PauseTiming();
      quendal::forget_recorded();
      i = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(quendal::maybe_record(snaps[i++], true));
  }
  quendal::detail::set_outside(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MaybeRecord250)->Unit(benchmark::kMicrosecond);

}  // namespace
