// Soak: many distinct host keys polled once each, as pages of many users opening the breadth
// view at once, then polled until every one is ready, on the synthetic market. The builds
// run in turns, so the process's peak memory and thread count stay bounded, and once they
// are done the process is back near its idle size with nothing given back from outside.
// Exits 1 when a bound is broken.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "breadth/fendrel.hpp"
#include "data_dir_fixture.hpp"
#include "soak_fixture.hpp"

namespace {

using common::Json;

constexpr double kPeakMb = 1024.0;
constexpr double kThreadsBelow = 100.0;
constexpr double kBackWithinMb = 100.0;
// 1,500 builds in turns take about 50 s on a loaded 15-core machine.
constexpr auto kLimit = std::chrono::minutes(5);
constexpr const char* kDay = "2025-06-30";

// Resets the process's resident high-water mark (VmHWM) to its size now.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The highest thread count seen while it lives, sampled every millisecond.
class ThreadPeak {
 public:
  ThreadPeak()
      : sampler_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            peak_.store(std::max(peak_.load(), soak::status_figure("Threads:")));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  double peak() const { return peak_.load(); }

 private:
  std::atomic<double> peak_{0.0};
  std::jthread sampler_;
};

void BM_SoakKeysPolledOnce(benchmark::State& state) {
  bench_fixture::use_own_data_dir("fendrel-keys-bench");
  const int keys = static_cast<int>(state.range(0));
  const auto no_groups = [] { return Json::object(); };
  for (auto _ : state) {
    fendrel::detail::reset_state();
    // The process before its first build: a later scenario is held to the same size.
    static const double idle = [] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return soak::rss_mb();
    }();
    const double threads_idle = soak::status_figure("Threads:");
    const std::size_t builds_before = fendrel::detail::builds_started();
    reset_peak_rss();
    ThreadPeak threads;  // one thread more than idle while it samples
    const auto start = std::chrono::steady_clock::now();
    const auto key = [](int k) { return "keys" + std::to_string(k); };
    int queued_at_first = 0;
    for (int k = 0; k < keys; ++k) {
      queued_at_first += fendrel::get(key(k), kDay, fendrel::Mode::kMock, no_groups).to_json()["state"] == "queued";
    }
    // Then each key until it answers ready, a round of polls every 20 ms.
    std::vector<int> left(static_cast<std::size_t>(keys));
    for (int k = 0; k < keys; ++k) left[static_cast<std::size_t>(k)] = k;
    while (!left.empty() && std::chrono::steady_clock::now() - start < kLimit) {
      std::erase_if(left, [&](int k) {
        return fendrel::get(key(k), kDay, fendrel::Mode::kMock, no_groups).phase == fendrel::Phase::kReady;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = soak::ms_since(start) / 1000.0;
    while (fendrel::detail::builds_running() > 0 && std::chrono::steady_clock::now() - start < kLimit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double end = soak::rss_mb();
    state.SetIterationTime(seconds);
    state.counters["keys"] = keys;
    state.counters["queued_at_first"] = queued_at_first;
    state.counters["builds"] = static_cast<double>(fendrel::detail::builds_started() - builds_before);
    state.counters["seconds"] = seconds;
    state.counters["threads_idle"] = threads_idle;
    state.counters["rss_idle_MB"] = idle;
    state.counters["rss_end_MB"] = end;
    state.counters["summaries_held"] = static_cast<double>(fendrel::detail::summaries_held());
    soak::check_at_most(state, "keys_not_ready", static_cast<double>(left.size()), 0.0);
    soak::check_at_most(state, "rss_peak_MB", soak::status_figure("VmHWM:") / 1024.0, kPeakMb);
    soak::check_at_most(state, "threads_peak", threads.peak(), kThreadsBelow - 1.0);
    soak::check_at_most(state, "rss_end_above_idle_MB", end - idle, kBackWithinMb);
    fendrel::detail::reset_state();
  }
}
BENCHMARK(BM_SoakKeysPolledOnce)
    ->ArgName("keys")
    ->Arg(1500)
    ->Arg(120)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
