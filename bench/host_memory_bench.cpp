// Soak: the host's memory after large bodies. 100 bodies of 10 MB (a million numbers each,
// one after another to dunmere.sum_lines) and 400 of 2 MB: once the load is over the
// process is back within 100 MB of its idle size, and the second half of a stream peaks no
// higher than its first half (a steady size, not a growing one). Exits 1 when a bound is
// broken.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <httplib.h>

#include "served_host_fixture.hpp"
#include "soak_fixture.hpp"

namespace {

using bench_fixture::served;

constexpr double kBackWithinMb = 100.0;
constexpr double kGrowthMb = 32.0;  // what the second half's peak may add to the first's

// [[[x, x, ...]]]: one line of `n` numbers, about 10 bytes each.
std::string numbers_body(std::size_t n) {
  std::string body = "[[[";
  body.reserve(n * 11 + 8);
  char text[32];
  for (std::size_t i = 0; i < n; ++i) {
    const int len = std::snprintf(text, sizeof text, "%s%.4f", i ? "," : "", 1000.0 + static_cast<double>(i % 9973) * 0.731);
    body.append(text, static_cast<std::size_t>(len));
  }
  return body + "]]]";
}

void stream_of_bodies(benchmark::State& state) {
  const auto numbers = static_cast<std::size_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const std::string body = numbers_body(numbers);
  httplib::Client client("127.0.0.1", served().port);
  client.set_keep_alive(true);
  client.set_read_timeout(120, 0);
  for (auto _ : state) {
    // Idle: the host has answered a small call, the body is made.
    if (!client.Post("/api/host/version", "[]", "application/json")) state.SkipWithError("no answer");
    const double idle = soak::rss_mb();
    double first_half_peak = 0.0, second_half_peak = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      auto res = client.Post("/api/dunmere/sum_lines", body, "application/json");
      if (!res || res->status != 200) {
        state.SkipWithError("a large body was not answered 200");
        return;
      }
      const double now = soak::rss_mb();
      (i < count / 2 ? first_half_peak : second_half_peak) = std::max(i < count / 2 ? first_half_peak : second_half_peak, now);
    }
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double after = soak::rss_mb();
    state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
    state.counters["idle_MB"] = idle;
    state.counters["first_half_peak_MB"] = first_half_peak;
    state.counters["second_half_peak_MB"] = second_half_peak;
    state.counters["after_MB"] = after;
    soak::check_at_most(state, "after_above_idle_MB", after - idle, kBackWithinMb);
    soak::check_at_most(state, "second_half_growth_MB", second_half_peak - first_half_peak, kGrowthMb);
  }
}

BENCHMARK(stream_of_bodies)
    ->Name("BM_StreamOfLargeBodies")
    ->Args({1'000'000, 100})
    ->Args({200'000, 400})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
