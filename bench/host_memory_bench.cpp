// Soak: the host's memory after large bodies. 100 bodies of 10 MB (a million numbers each,
// one after another to dunmere.sum_lines), 200 of 2 MB, four and sixteen clients sending
// 10 MB bodies at once, three at once sending 60 MB, and four, eight and sixteen at once
// sending 12 MB candle lists to a chart engine: once the load is over (and the host has had
// a moment's quiet) the process is back within 100 MB of its idle size, both before the
// scenario and before the first one, and the second half of a one-client stream peaks no
// higher than its first half (a steady size, not a growing one). Exits 1 when a bound is
// broken.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "soak_fixture.hpp"

namespace {

// The host runs as its own process, so the figures are its memory alone, not the clients'.
soak::ChildHost& served() {
  static soak::ChildHost host(OSTREVANE_BINARY);
  return host;
}

constexpr double kBackWithinMb = 100.0;
constexpr double kGrowthMb = 32.0;  // what the second half's peak may add to the first's

enum class Body { kNumberLine, kCandles };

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

// [[candle, ...], {}]: `n` 15-minute candles of about 100 bytes each, for a chart engine.
std::string candles_body(std::size_t n) {
  std::string body = "[[";
  body.reserve(n * 110 + 8);
  char text[160];
  double price = 1.1;
  for (std::size_t i = 0; i < n; ++i) {
    const double close = price + static_cast<double>(static_cast<int>(i * 7919 % 13) - 6) * 0.0001;
    const int len = std::snprintf(text, sizeof text,
                                  "%s{\"time\": %zu, \"open\": %.5f, \"high\": %.5f, \"low\": %.5f, \"close\": %.5f, \"volume\": %zu}",
                                  i ? ", " : "", 1704067200 + i * 900, price, std::max(price, close) + 0.0002,
                                  std::min(price, close) - 0.0002, close, 1000 + i % 500);
    body.append(text, static_cast<std::size_t>(len));
    price = close;
  }
  return body + "], {}]";
}

void stream_of_bodies(benchmark::State& state) {
  const auto numbers = static_cast<std::size_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const int clients = static_cast<int>(state.range(2));
  const auto kind = static_cast<Body>(state.range(3));
  const std::string body = kind == Body::kCandles ? candles_body(numbers) : numbers_body(numbers);
  const char* route = kind == Body::kCandles ? "/api/norrick/analyse" : "/api/dunmere/sum_lines";
  for (auto _ : state) {
    // Idle: the host has answered a small call, the body is made.
    if (!httplib::Client("127.0.0.1", served().port).Post("/api/host/version", "[]", "application/json")) {
      state.SkipWithError("no answer");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double idle = served().rss_mb();
    // What an earlier scenario left held must not become the next one's idle.
    static const double first_idle = idle;
    std::atomic<int> sent{0};
    std::atomic<bool> failed{false};
    std::mutex peaks_mutex;
    double first_half_peak = 0.0, second_half_peak = 0.0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> senders;
    for (int c = 0; c < clients; ++c) {
      senders.emplace_back([&] {
        httplib::Client client("127.0.0.1", served().port);
        client.set_keep_alive(true);
        client.set_read_timeout(120, 0);
        for (int i = sent++; i < count; i = sent++) {
          auto res = client.Post(route, body, "application/json");
          if (!res || res->status != 200) failed = true;
          const double now = served().rss_mb();
          std::lock_guard lock(peaks_mutex);
          double& peak = i < count / 2 ? first_half_peak : second_half_peak;
          peak = std::max(peak, now);
        }
      });
    }
    for (auto& t : senders) t.join();
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    if (failed) state.SkipWithError("a large body was not answered 200");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the host's moment of quiet
    const double after = served().rss_mb();
    state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
    state.counters["idle_MB"] = idle;
    state.counters["first_idle_MB"] = first_idle;
    state.counters["first_half_peak_MB"] = first_half_peak;
    state.counters["second_half_peak_MB"] = second_half_peak;
    state.counters["after_MB"] = after;
    soak::check_at_most(state, "after_above_idle_MB", after - idle, kBackWithinMb);
    soak::check_at_most(state, "after_above_first_idle_MB", after - first_idle, kBackWithinMb);
    // Several clients' peaks depend on how their calls overlap: only one stream's must be steady.
    if (clients > 1) {
      state.counters["second_half_growth_MB"] = second_half_peak - first_half_peak;
      continue;
    }
    soak::check_at_most(state, "second_half_growth_MB", second_half_peak - first_half_peak, kGrowthMb);
  }
}

BENCHMARK(stream_of_bodies)
    ->Name("BM_StreamOfLargeBodies")
    ->ArgNames({"items", "bodies", "clients", "candles"})
    ->Args({1'000'000, 100, 1, 0})
    ->Args({200'000, 200, 1, 0})
    ->Args({1'000'000, 40, 4, 0})
    ->Args({6'000'000, 3, 3, 0})
    ->Args({120'000, 24, 8, 1})
    ->Args({1'000'000, 80, 16, 0})
    ->Args({120'000, 16, 4, 1})
    ->Args({120'000, 64, 16, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
