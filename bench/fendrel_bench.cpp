// The breadth summary of a wide market (5,000 stocks over 312 sessions, 100 groups of up
// to 500 members) and a year of the synthetic wide market; the page's poll answered from
// memory and from a summary file of 5,000 stocks; today's figures over 5,000 live rows.
// Peak memory is the process's high-water mark (input included) and what the build added.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "breadth/fendrel.hpp"
#include "common/json_build.hpp"
#include "common/json_text.hpp"
#include "common/rng.hpp"

#include <fmt/format.h>

#include "data_dir_fixture.hpp"

namespace {

using common::Json;

double peak_rss_mb() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct WideMarket {
  fendrel::Sessions days;
  Json groups = Json::object();
};

const WideMarket& wide_market() {
  static const WideMarket m = [] {
    constexpr int kStocks = 5000, kSessions = 312, kGroups = 100;
    WideMarket w;
    const auto dates = fendrel::_weekdays_back("2025-06-30", kSessions);
    common::Mt19937 g(7);
    std::vector<std::string> symbols;
    std::vector<double> level(kStocks);
    for (int s = 0; s < kStocks; ++s) {
      symbols.push_back(fmt::format("S{:06d}", 100000 + s * 7919 % 100000));
      level[s] = g.uniform(20.0, 3000.0);
    }
    for (int j = kSessions - 1; j >= 0; --j) {
      Json stocks = Json::object();
      std::int64_t adv = 0, dec = 0;
      for (int s = 0; s < kStocks; ++s) {
        if (g.random() < 0.01) continue;  // a stock that did not trade that day
        const double prev = level[s];
        level[s] = std::round(prev * (1.0 + g.uniform(-0.03, 0.031)) * 100.0) / 100.0;
        adv += level[s] > prev;
        dec += level[s] < prev;
        common::append_new(stocks, symbols[s], Json::array({level[s], prev, level[s] * 1000.0, 1000}));
      }
      w.days.push_back({dates[j], {{"stocks", std::move(stocks)}, {"adv", adv}, {"dec", dec}, {"unch", 0}}});
    }
    for (int k = 0; k < kGroups; ++k) {
      Json members = Json::array();
      const int size = 20 + (k * 37) % 481;
      for (int i = 0; i < size; ++i) members.push_back(symbols[(k * 131 + i * 17) % kStocks]);
      w.groups["group " + std::to_string(k)] = std::move(members);
    }
    return w;
  }();
  return m;
}

void BM_BuildWide(benchmark::State& state) {
  const WideMarket& m = wide_market();
  static const double before = peak_rss_mb();  // the first run's, before any build
  for (auto _ : state) benchmark::DoNotOptimize(fendrel::build(m.days, m.groups));
  state.counters["peak_rss_mb"] = peak_rss_mb();
  state.counters["build_added_mb"] = peak_rss_mb() - before;
}
BENCHMARK(BM_BuildWide)->Unit(benchmark::kMillisecond);

void BM_LoadMock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fendrel::_load_mock("2025-06-30", [](int, int) {}));
}
BENCHMARK(BM_LoadMock)->Unit(benchmark::kMillisecond);


// ---- The entry and today's figures ----

// The wide market's summary, built once.
const Json& wide_summary() {
  static const Json s = fendrel::build(wide_market().days, wide_market().groups);
  return s;
}

// A reader that holds every read until the process ends its benchmarks, so a build stays
// "building".
struct HeldReads {
  std::mutex lock;
  std::condition_variable cv;
  bool open = false;
  void release() {
    {
      std::lock_guard g(lock);
      open = true;
    }
    cv.notify_all();
  }
};

void BM_GetReady(benchmark::State& state) {
  bench_fixture::use_own_data_dir("fendrel-bench");
  fendrel::detail::reset_state();
  const auto groups = [] { return Json::object(); };
  while (fendrel::get("bench", "2025-06-30", fendrel::Mode::kMock, groups).phase == fendrel::Phase::kBuilding) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (auto _ : state) benchmark::DoNotOptimize(fendrel::get("bench", "2025-06-30", fendrel::Mode::kMock, groups));
  fendrel::detail::reset_state();
}
BENCHMARK(BM_GetReady)->Unit(benchmark::kMicrosecond);

void BM_GetBuilding(benchmark::State& state) {
  bench_fixture::use_own_data_dir("fendrel-bench");
  fendrel::detail::reset_state();
  auto held = std::make_shared<HeldReads>();
  fendrel::detail::set_readers({[held](const std::string&) -> Json {
                                  std::unique_lock g(held->lock);
                                  held->cv.wait_for(g, std::chrono::seconds(60), [&] { return held->open; });
                                  return nullptr;
                                },
                                {}});
  const auto groups = [] { return Json::object(); };
  fendrel::get("held", "2025-06-30", fendrel::Mode::kReal, groups);
  for (auto _ : state) benchmark::DoNotOptimize(fendrel::get("held", "2025-06-30", fendrel::Mode::kReal, groups));
  held->release();
  fendrel::detail::reset_state();
  fendrel::detail::set_readers({});
}
BENCHMARK(BM_GetBuilding)->Unit(benchmark::kMicrosecond);

void BM_GetFromFile(benchmark::State& state) {
  bench_fixture::use_own_data_dir("fendrel-bench");
  {
    std::ofstream out(ellswin::_cache_path("breadth_2025-06-30_wide.json"), std::ios::binary | std::ios::trunc);
    out << common::dump(wide_summary(), common::compact_text());
  }
  const auto groups = [] { return Json::object(); };
  for (auto _ : state) {
    state.PauseTiming();
    fendrel::detail::reset_state();
    state.ResumeTiming();
    const fendrel::BuildState s = fendrel::get("wide", "2025-06-30", fendrel::Mode::kReal, groups);
    if (s.phase != fendrel::Phase::kReady) state.SkipWithError("the summary file was not taken");
  }
  state.counters["stocks"] = static_cast<double>(wide_summary()["stock"].size());
}
BENCHMARK(BM_GetFromFile)->Unit(benchmark::kMillisecond);

void BM_LiveStats(benchmark::State& state) {
  const Json& base = wide_summary();
  Json rows = Json::array();
  common::Mt19937 g(11);
  for (const auto& [symbol, levels] : base["stock"].items()) {
    const Json& mean = levels[2];
    const double p = mean.is_number() ? mean.get<double>() * g.uniform(0.9, 1.1) : 100.0;
    rows.push_back({{"symbol", symbol}, {"price", p}});
  }
  for (auto _ : state) benchmark::DoNotOptimize(fendrel::live_stats(rows, base));
  state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_LiveStats)->Unit(benchmark::kMillisecond);

void BM_McClellanNow(benchmark::State& state) {
  const Json& base = wide_summary();
  for (auto _ : state) benchmark::DoNotOptimize(fendrel::mcclellan_now(base, 1234, 987));
}
BENCHMARK(BM_McClellanNow)->Unit(benchmark::kMicrosecond);

}  // namespace
