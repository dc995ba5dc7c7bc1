// The breadth summary of a wide market (5,000 stocks over 312 sessions, 100 groups of up
// to 500 members), from typed sessions and in the host's form, and a year of the synthetic
// wide market; the page's poll answered from memory and from a summary file of 5,000
// stocks; today's figures over 5,000 live rows; two soaks of the page's polls, bounded in
// time: one key polled for two base days in turn, and many keys each polled until ready.
// Peak memory is the process's high-water mark (input included) and what the build added.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "breadth/fendrel.hpp"
#include "common/value/json_build.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/rng.hpp"

#include <fmt/format.h>

#include "data_dir_fixture.hpp"
#include "soak_fixture.hpp"

namespace {

using common::Json;

// Heap bytes in use (not what the allocator keeps free), in MB.
double heap_in_use_mb() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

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
  // The first run's high-water mark, before any build.
  static const double before = soak::status_figure("VmHWM:") / 1024.0;
  for (auto _ : state) benchmark::DoNotOptimize(fendrel::build(m.days, m.groups));
  state.counters["peak_rss_mb"] = soak::status_figure("VmHWM:") / 1024.0;
  state.counters["build_added_mb"] = soak::status_figure("VmHWM:") / 1024.0 - before;
}
BENCHMARK(BM_BuildWide)->Unit(benchmark::kMillisecond);

// The host entry's form of the same input: a list of [date, BhavDay] pairs.
const Json& wide_pairs() {
  static const Json pairs = [] {
    Json out = Json::array();
    for (const fendrel::Session& s : wide_market().days) out.push_back(Json::array({s.day, s.bhav}));
    return out;
  }();
  return pairs;
}

void BM_BuildWideHostForm(benchmark::State& state) {
  const Json& pairs = wide_pairs();
  const Json& groups = wide_market().groups;
  for (auto _ : state) benchmark::DoNotOptimize(fendrel::build(pairs, groups));
}
BENCHMARK(BM_BuildWideHostForm)->Unit(benchmark::kMillisecond);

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


// ---- Soaks of the page's polls, each bounded in time ----

constexpr auto kSoakLimit = std::chrono::seconds(120);
const auto kNoGroups = [] { return Json::object(); };

// One key polled every 50 ms for two base days in turn, as a page does when its date is
// changed back and forth, for up to 10 s or until both days answer "ready".
void BM_SoakAlternatingDays(benchmark::State& state) {
  bench_fixture::use_own_data_dir("fendrel-bench");
  for (auto _ : state) {
    fendrel::detail::reset_state();
    const double rss_before = soak::rss_mb();
    const double threads_before = soak::status_figure("Threads:");
    const std::size_t builds_before = fendrel::detail::builds_started();
    double rss_peak = rss_before;
    double threads_peak = threads_before;
    int polls = 0;
    bool ready = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const char* const days[] = {"2025-06-30", "2024-02-29"};
    fendrel::Phase last[2] = {fendrel::Phase::kBuilding, fendrel::Phase::kBuilding};
    while (!ready && std::chrono::steady_clock::now() < end) {
      const int i = polls++ % 2;
      last[i] = fendrel::get("web", days[i], fendrel::Mode::kMock, kNoGroups).phase;
      ready = last[0] == fendrel::Phase::kReady && last[1] == fendrel::Phase::kReady;
      rss_peak = std::max(rss_peak, soak::rss_mb());
      threads_peak = std::max(threads_peak, soak::status_figure("Threads:"));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    state.counters["polls"] = polls;
    state.counters["ready"] = ready;
    state.counters["builds"] = static_cast<double>(fendrel::detail::builds_started() - builds_before);
    state.counters["threads_before"] = threads_before;
    state.counters["threads_peak"] = threads_peak;
    state.counters["rss_before_mb"] = rss_before;
    state.counters["rss_peak_mb"] = rss_peak;
    fendrel::detail::reset_state();
    state.counters["threads_after"] = soak::status_figure("Threads:");
    state.counters["rss_after_mb"] = soak::rss_mb();
  }
}
BENCHMARK(BM_SoakAlternatingDays)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A summary file for `keys` host keys of one base day, all links to one written file.
void link_summaries(const Json& summary, int keys) {
  const auto first = ellswin::_cache_path("breadth_2025-06-30_soak0.json");
  {
    std::ofstream out(first, std::ios::binary | std::ios::trunc);
    out << common::dump(summary, common::compact_text());
  }
  for (int k = 1; k < keys; ++k) {
    const auto path = ellswin::_cache_path("breadth_2025-06-30_soak" + std::to_string(k) + ".json");
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::create_hard_link(first, path);
  }
}

// Distinct host keys each answered once from their summary file, then all of them asked
// again: what the host holds afterwards. Arguments: keys, and 0 for the synthetic market's
// summary (400 stocks), 1 for the wide market's (5,000 stocks).
void BM_SoakDistinctKeys(benchmark::State& state) {
  bench_fixture::use_own_data_dir("fendrel-bench");
  const int keys = static_cast<int>(state.range(0));
  static const Json mock_summary = [] {
    return fendrel::build(fendrel::_load_mock("2025-06-30", [](int, int) {}), Json::object());
  }();
  link_summaries(state.range(1) ? wide_summary() : mock_summary, keys);
  for (auto _ : state) {
    fendrel::detail::reset_state();
    malloc_trim(0);
    const double rss_before = soak::rss_mb(), heap_before = heap_in_use_mb();
    const auto end = std::chrono::steady_clock::now() + kSoakLimit;
    int answered = 0, asked = 0;
    for (int round = 0; round < 2; ++round) {
      for (int k = 0; k < keys && std::chrono::steady_clock::now() < end; ++k, ++asked) {
        const auto s = fendrel::get("soak" + std::to_string(k), "2025-06-30", fendrel::Mode::kReal, kNoGroups);
        answered += s.phase == fendrel::Phase::kReady && s.data;
      }
    }
    state.counters["asked"] = asked;
    state.counters["answered"] = answered;
    state.counters["summaries_held"] = static_cast<double>(fendrel::detail::summaries_held());
    state.counters["rss_before_mb"] = rss_before;
    state.counters["rss_after_mb"] = soak::rss_mb();
    state.counters["heap_added_mb"] = heap_in_use_mb() - heap_before;
    malloc_trim(0);
    state.counters["rss_trimmed_mb"] = soak::rss_mb();
    fendrel::detail::reset_state();
  }
}
BENCHMARK(BM_SoakDistinctKeys)->Args({1500, 0})->Args({200, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Distinct host keys each built from the synthetic market and polled until ready.
void BM_SoakDistinctBuilds(benchmark::State& state) {
  bench_fixture::use_own_data_dir("fendrel-bench");
  const int keys = static_cast<int>(state.range(0));
  for (auto _ : state) {
    fendrel::detail::reset_state();
    malloc_trim(0);
    const double rss_before = soak::rss_mb(), heap_before = heap_in_use_mb();
    const auto end = std::chrono::steady_clock::now() + kSoakLimit;
    int built = 0;
    for (int k = 0; k < keys && std::chrono::steady_clock::now() < end; ++k) {
      const std::string key = "build" + std::to_string(k);
      while (fendrel::get(key, "2025-06-30", fendrel::Mode::kMock, kNoGroups).phase == fendrel::Phase::kBuilding) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ++built;
    }
    state.counters["built"] = built;
    state.counters["summaries_held"] = static_cast<double>(fendrel::detail::summaries_held());
    state.counters["rss_before_mb"] = rss_before;
    state.counters["rss_after_mb"] = soak::rss_mb();
    state.counters["heap_added_mb"] = heap_in_use_mb() - heap_before;
    malloc_trim(0);
    state.counters["rss_trimmed_mb"] = soak::rss_mb();
    fendrel::detail::reset_state();
  }
}
BENCHMARK(BM_SoakDistinctBuilds)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
