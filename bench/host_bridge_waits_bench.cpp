// Soak: host.version while 64 trevane.quote calls wait on an MT5 Bridge that sends no price
// (as many as the host has workers). Calls that wait on outside things get only a share of
// the workers, so a normal call is still answered within 100 ms. Exits 1 when it is not.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "served_host_fixture.hpp"
#include "soak_fixture.hpp"
#include "testing/fake_ea.hpp"

namespace {

using bench_fixture::served;
using Clock = std::chrono::steady_clock;

constexpr double kBoundMs = 100.0;

void version_among_held_quotes(benchmark::State& state) {
  const int held = static_cast<int>(state.range(0));
  testing_support::Mt5Computer computer;
  testing_support::FakeEa ea(computer.roaming_common());
  ea.beat();
  for (auto _ : state) {
    std::vector<std::thread> quotes;
    std::atomic<int> answered_early{0};
    std::atomic<bool> measuring{false};
    std::string refusal;
    std::mutex refusal_mutex;
    for (int i = 0; i < held; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // as pages come, not in one burst
      quotes.emplace_back([&] {
        httplib::Client client("127.0.0.1", served().port);
        client.set_read_timeout(60, 0);
        auto res = client.Post("/api/trevane/quote", R"(["EURUSD", 8])", "application/json");
        if (!measuring) ++answered_early;
        if (res && res->status != 200) {
          std::lock_guard lock(refusal_mutex);
          refusal = res->body;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // every quote is waiting
    measuring = true;
    std::vector<double> delays;
    bool failed = false;
    const auto start = Clock::now();
    for (int i = 0; i < 5; ++i) {
      httplib::Client client("127.0.0.1", served().port);
      client.set_read_timeout(60, 0);
      const auto t0 = Clock::now();
      auto res = client.Post("/api/host/version", "[]", "application/json");
      delays.push_back(soak::ms_since(t0));
      if (!res || res->status != 200) failed = true;
    }
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    // A price ends the waits.
    std::ofstream(ea.folder() / "ticks.txt") << "EURUSD|EURUSD|1.1|1.2|0|1800000000|3\n";
    for (auto& t : quotes) t.join();
    if (failed) state.SkipWithError("host.version was not answered 200");
    // The figure means something only while the quotes were held.
    if (answered_early > 0) {
      std::fprintf(stderr, "%d quote(s) did not wait: %s\n", answered_early.load(), refusal.c_str());
      state.SkipWithError("the quotes did not wait on the bridge");
      ++soak::broken_bounds();
    }
    state.counters["median_ms"] = soak::median(delays);
    soak::check_at_most(state, "worst_ms", *std::max_element(delays.begin(), delays.end()), kBoundMs);
  }
}

BENCHMARK(version_among_held_quotes)
    ->Name("BM_VersionAmongHeldQuotes")
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
