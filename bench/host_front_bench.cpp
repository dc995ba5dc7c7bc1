// Soak: the host's front end, between reading requests and sending replies, each scenario on
// a host process of its own for a bounded time. (a) 6 clients at once ask for a 73 MB list of
// averages and read it at full speed, twice: no reply is cut off; (b) for 30 s, 200 new
// connections a second ask for a 1.9 MB price grid and never read it, while one client asks
// for a 27 MB list again and again and reads it at full speed: that client is never cut off
// and the host stays under 1.5 GB; (c) a host held to 256 descriptors meets 300 heads sent a
// byte a second that connect again as soon as they are closed: 99% of a probe's calls on
// fresh connections are answered; (d) 12,000 connections announce a 64 MiB body, send its
// first 64 KiB and hold past the request time: the host stays under 700 MB. Exits 1 when a
// bound is broken.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/descriptors.hpp"
#include "host_clients_fixture.hpp"
#include "host_soak_fixture.hpp"
#include "soak_fixture.hpp"

namespace {

using soak_clients::averages_request;
using soak_clients::await_settled;
using soak_clients::Clock;
using soak_clients::Crowd;
using soak_clients::CrowdFigures;
using soak_clients::CrowdPlan;
using soak_clients::Eager;
using soak_clients::EagerLoop;
using soak_clients::Fetched;
using soak_clients::fetch_at_once;
using soak_clients::kLargeNumbers;
using soak_clients::report_crowd;
using soak_clients::report_descriptors;
using soak_clients::Tally;
using soak_clients::unread_price_grid_stream;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kHonestNumbers = 2'000'000;
constexpr int kRounds = 2;
constexpr seconds kReplyWithin{60};  // a reply not whole by then is late
constexpr double kStreamRssBoundMb = 1500.0;
constexpr double kAnnouncedRssBoundMb = 700.0;
constexpr double kAnsweredShareBound = 0.99;
constexpr std::size_t kAnnouncedBytes = 64u << 20;
constexpr std::size_t kBodyPartBytes = 64u << 10;
constexpr int kSlowHeadsDescriptorLimit = 256;

// The start of a long list of lines, cut off at `bytes`: it never parses, as it never ends.
std::string body_start(std::size_t bytes) {
  std::string body = "[[[";
  while (body.size() < bytes) body += "101.25,";
  body.resize(bytes);
  return body;
}

// (a) Large replies that every client reads as fast as they come.
void large_replies_read_at_once(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!soak::started(state, host)) continue;
    const std::string request = averages_request(host.port, kLargeNumbers);
    soak::HostWatch watch(host);
    std::vector<std::unique_ptr<Eager>> readers;
    for (int i = 0; i < clients; ++i) readers.push_back(std::make_unique<Eager>(host.port));
    Tally tally;
    const auto start = Clock::now();
    for (int round = 1; round <= kRounds && !soak::must_stop(host, watch); ++round) {
      const auto round_start = Clock::now();
      for (const Fetched& f : fetch_at_once(readers, request, 1, round_start + kReplyWithin)) tally.count(f);
      state.counters["round" + std::to_string(round) + "_s"] = soak::ms_since(round_start) / 1000.0;
    }
    soak::say_if_safety_stopped(watch);
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    tally.report(state, "replies");
    state.counters["request_MB"] = static_cast<double>(request.size()) / 1e6;
    state.counters["peak_rss_MB"] = watch.peak_mb();
    soak::report_host(state, host);
  }
}

// (b) A stream of connections that never read a reply, and one client beside them that
// reads its large replies at full speed.
void honest_reader_beside_unread_stream(benchmark::State& state) {
  common::raise_descriptor_limit();
  const int per_second = static_cast<int>(state.range(0));
  constexpr seconds kStreamFor{30};
  for (auto _ : state) {
    // The stream's replies are held up to the memory budget (no client is cut to keep memory
    // in bounds): the budget is set below the resident bound.
    soak::ChildOptions options;
    options.arguments = {"--memory-budget", "1073741824"};
    soak::ChildHost host(OSTREVANE_BINARY, options);
    if (!soak::started(state, host)) continue;
    const std::string request = averages_request(host.port, kHonestNumbers);
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    Crowd stream(host.port, unread_price_grid_stream(host.port, per_second, kStreamFor));
    EagerLoop honest(host.port, request, 1, kReplyWithin);
    while (Clock::now() - start < kStreamFor && !soak::must_stop(host, watch)) std::this_thread::sleep_for(milliseconds(20));
    soak::say_if_safety_stopped(watch);
    state.counters["held_s"] = soak::ms_since(start) / 1000.0;
    // Past the safety stop the stream goes first, so the last honest call ends soon.
    std::optional<CrowdFigures> seen;
    if (soak::must_stop(host, watch)) seen = stream.stop();
    const Tally honest_tally = honest.stop();
    if (!seen) seen = stream.stop();
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    honest_tally.report(state, "honest");
    state.counters["honest_connections"] = honest.connections();
    report_crowd(state, "stream", *seen);
    report_descriptors(state, host, watch);
    soak::check_at_most(state, "peak_rss_MB", watch.peak_mb(), kStreamRssBoundMb);
    soak::report_host(state, host);
  }
}

// (c) Heads sent a byte a second that fill a host's connections and come back once closed,
// while a probe calls host.version on fresh connections.
void slow_heads_at_the_connection_cap(benchmark::State& state) {
  const soak_clients::CapScenario scenario{kSlowHeadsDescriptorLimit, seconds(15), "slow", kAnsweredShareBound};
  soak_clients::probe_at_the_connection_cap(state, scenario, [&](int port) {
    CrowdPlan plan;
    plan.lines = static_cast<int>(state.range(0));
    // About 100 bytes at a byte a second: it is never whole within the request time.
    plan.opening = soak::post_text(port, "/api/host/version", "[]", 2);
    plan.drip = seconds(1);
    plan.returns = true;
    return plan;
  });
}

// (d) Heads that announce the largest body the host takes, then its first 64 KiB, and hold.
void part_bodies_of_large_announcements(benchmark::State& state) {
  common::raise_descriptor_limit();
  constexpr seconds kHoldFor{12};  // past the host's 10 s for a whole request
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!soak::started(state, host)) continue;
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    CrowdPlan plan;
    plan.lines = static_cast<int>(state.range(0));
    plan.opening = soak::post_text(host.port, "/api/dunmere/sum_lines", body_start(kBodyPartBytes), kAnnouncedBytes);
    Crowd crowd(host.port, plan);
    await_settled(crowd, plan.lines, host, watch);
    state.counters["connect_s"] = soak::ms_since(start) / 1000.0;
    state.counters["held_s"] = soak::hold(host, watch, kHoldFor);
    report_crowd(state, "announced", crowd.stop());
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    report_descriptors(state, host, watch);
    soak::check_at_most(state, "peak_rss_MB", watch.peak_mb(), kAnnouncedRssBoundMb);
    soak::report_host(state, host);
  }
}

BENCHMARK(large_replies_read_at_once)->Name("BM_LargeRepliesReadAtOnce")->ArgName("clients")->Arg(6)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(honest_reader_beside_unread_stream)->Name("BM_HonestReaderBesideUnreadStream")->ArgName("per_second")->Arg(200)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(slow_heads_at_the_connection_cap)->Name("BM_SlowHeadsAtTheConnectionCap")->ArgName("slow_heads")->Arg(300)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(part_bodies_of_large_announcements)->Name("BM_PartBodiesOfLargeAnnouncements")->ArgName("connections")->Arg(12000)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
