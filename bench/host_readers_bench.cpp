// Soak: honest clients under heavy use lose nothing, each scenario on a host process of its
// own for a bounded time. (a) 16 clients upload a 62 MB list at once: all 16 are answered
// 200; (b) 16 clients upload three 10 MB lists each on connections they keep, then all is
// quiet: 5 s after the last reply the host holds at most 40 MB more than it did idle; (c) 4
// clients take 6 MB lists of averages 64-128 KiB a read, 0.5-2 s apart, while 6 others read
// 73 MB ones as fast as they come: every reply comes whole; (d) a client that takes 16 KiB of
// a 1.3 MB reply every 0.1 s, six times, beside 200 new connections a second that never read
// a 1.9 MB price grid: it is never cut off; (e) bodies past the 64 MiB limit sent whole
// before the reply is read: each reads its 413; (f) a body that never ends is closed within
// the request time and a margin; (g) a host held to 256 descriptors meets 300 connections
// that each pipeline 20 price grids and never read: 99% of a probe's calls on fresh
// connections are answered. Exits 1 when a bound is broken.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/descriptors.hpp"
#include "common/numbers/rng.hpp"
#include "host_clients_fixture.hpp"
#include "host_soak_fixture.hpp"
#include "soak_fixture.hpp"

namespace {

using soak_clients::averages_request;
using soak_clients::Clock;
using soak_clients::connect_by;
using soak_clients::count_into;
using soak_clients::Crowd;
using soak_clients::CrowdPlan;
using soak_clients::Eager;
using soak_clients::EagerLoop;
using soak_clients::Fetched;
using soak_clients::fetch_at_once;
using soak_clients::kLargeNumbers;
using soak_clients::kReadStep;
using soak_clients::kStreamReceiveBuffer;
using soak_clients::number_list_body;
using soak_clients::Outcome;
using soak_clients::price_grid_request;
using soak_clients::ReplyHead;
using soak_clients::report_crowd;
using soak_clients::report_descriptors;
using soak_clients::send_whole_then_read;
using soak_clients::send_without_reading;
using soak_clients::SentWhole;
using soak_clients::socket_error_text;
using soak_clients::Taking;
using soak_clients::Tally;
using soak_clients::unread_price_grid_stream;
using soak_clients::would_block;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kVersionPath = "/api/host/version";
constexpr std::size_t kUploadBytes = 62'000'000;
constexpr std::size_t kBurstBytes = 10'000'000;
constexpr int kBurstBodies = 3;
constexpr seconds kUploadWithin{45};
constexpr double kGivenBackMb = 40.0;  // above the idle host, 5 s after a burst
constexpr seconds kReplyWithin{60};
constexpr std::size_t kSlowNumbers = 450'000;   // a reply of about 6 MB
constexpr std::size_t kSteadyNumbers = 96'000;  // about 1.3 MB
constexpr int kSteadyTries = 6;
constexpr int kStreamPerSecond = 200;
constexpr int kOverLimitTries = 5;
// The host's time for a whole request, and what a client that never stops may take beyond it.
constexpr seconds kRequestTime{10};
constexpr seconds kEndlessMargin{3};
constexpr seconds kEndlessAtMost{20};  // a sender not closed by then stops
constexpr int kCapDescriptorLimit = 256;
constexpr int kPipelined = 20;
constexpr double kAnsweredShareBound = 0.99;

// Counters of each way the calls failed: "uploads_answered_408", "uploads_reset_while_reading".
void report_failure_kinds(benchmark::State& state, const std::string& name, const soak::Calls& calls) {
  for (const auto& [how, n] : calls.failures) {
    std::string key = name + "_" + how;
    std::replace(key.begin(), key.end(), ' ', '_');
    state.counters[key] = n;
  }
}

// `clients` at once each send a request of `head` and `body` whole, then read its reply; until
// the last reply, or the safety stop.
soak::Calls uploads_at_once(soak::ChildHost& host, const soak::HostWatch& watch, int clients, std::string_view head,
                            std::string_view body, Clock::time_point until) {
  soak::Calls calls;
  std::mutex mutex;
  std::stop_source stop;
  std::atomic<int> running{clients};
  std::vector<std::jthread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      const SentWhole r = send_whole_then_read(host.port, head, body, until, stop.get_token());
      {
        std::lock_guard lock(mutex);
        count_into(calls, r, 200);
      }
      --running;
    });
  }
  while (running > 0) {
    if (soak::must_stop(host, watch)) stop.request_stop();
    std::this_thread::sleep_for(milliseconds(20));
  }
  threads.clear();
  soak::say_if_safety_stopped(watch);
  return calls;
}

// (a) Large bodies, more together than the bodies' room, sent at once.
void large_uploads_at_once(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const std::string body = number_list_body(kUploadBytes);
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!soak::started(state, host)) continue;
    const std::string head = soak::post_text(host.port, kVersionPath, "", body.size());
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    const soak::Calls calls = uploads_at_once(host, watch, clients, head, body, start + kUploadWithin);
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
    soak::report_calls(state, "uploads", calls, std::nullopt);
    report_failure_kinds(state, "uploads", calls);
    state.counters["peak_rss_MB"] = watch.peak_mb();
    soak::report_host(state, host);
  }
}

// What became of `fetched`, and how many whole replies were not 200: a reply that came whole
// is not yet an answer.
void report_fetched(benchmark::State& state, const std::string& name, const std::vector<Fetched>& fetched) {
  Tally tally;
  for (const Fetched& f : fetched) tally.count(f);
  tally.report(state, name);
  const auto n = std::count_if(fetched.begin(), fetched.end(),
                               [](const Fetched& f) { return f.outcome == Outcome::kWhole && f.status != 200; });
  soak::check_at_most(state, (name + "_not_200").c_str(), static_cast<double>(n), 0);
}

// The host's resident set `after` past `since`.
double rss_at(soak::ChildHost& host, Clock::time_point since, Clock::duration after) {
  std::this_thread::sleep_until(since + after);
  return host.rss_mb();
}

// (b) A burst of bodies on connections kept open, then nothing: the host gives back what the
// burst took, though the connections stay.
void upload_burst_then_quiet(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const std::string body = number_list_body(kBurstBytes);
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!soak::started(state, host)) continue;
    const double idle = soak::idle_rss_mb(host, seconds(1));
    const std::string request = soak::post_text(host.port, kVersionPath, body, body.size());
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    std::vector<std::unique_ptr<Eager>> uploaders;
    for (int i = 0; i < clients; ++i) uploaders.push_back(std::make_unique<Eager>(host.port));
    const std::vector<Fetched> fetched = fetch_at_once(uploaders, request, kBurstBodies, start + kUploadWithin);
    const auto last = Clock::now();
    state.counters["rss_1s_MB"] = rss_at(host, last, seconds(1));
    state.counters["rss_3s_MB"] = rss_at(host, last, seconds(3));
    const double at_5s = rss_at(host, last, seconds(5));
    state.counters["rss_5s_MB"] = at_5s;
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    state.counters["idle_rss_MB"] = idle;
    soak::check_at_most(state, "rss_5s_above_idle_MB", at_5s - idle, kGivenBackMb);
    report_fetched(state, "burst", fetched);
    int connections = 0;
    for (const auto& u : uploaders) connections += u->connections();
    state.counters["burst_connections"] = connections;
    state.counters["peak_rss_MB"] = watch.peak_mb();
    soak::report_host(state, host);
  }
}

// How a client takes its reply when it takes it slowly: a read of `least_read` to `most_read`
// bytes, then a pause of `least_pause` to `most_pause`, drawn from its own seeded generator.
struct Pace {
  std::size_t least_read = 0, most_read = 0;
  milliseconds least_pause{0}, most_pause{0};
};

// Takes a reply into `reply` at `pace` until `paced_until`, then as fast as it comes.
Outcome take_paced(int fd, ReplyHead& reply, const Pace& pace, common::Mt19937& rng, Clock::time_point paced_until,
                   Clock::time_point until, const std::stop_token& stop) {
  std::vector<char> buffer(std::max(pace.most_read, kReadStep));
  while (Clock::now() < until && !stop.stop_requested()) {
    const bool paced = Clock::now() < paced_until;
    const auto want = paced ? static_cast<std::size_t>(rng.randint(static_cast<std::int64_t>(pace.least_read),
                                                                   static_cast<std::int64_t>(pace.most_read)))
                            : buffer.size();
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, std::min(100, soak_clients::ms_until(until))) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer.data(), want, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && !would_block())) {
      std::fprintf(stderr, "paced reader: %s after %.2f MB\n", n == 0 ? "closed cleanly" : socket_error_text(errno).c_str(),
                   static_cast<double>(reply.head.size() + reply.body) / 1e6);
      return Outcome::kCut;
    }
    if (n < 0) continue;
    reply.take(buffer.data(), static_cast<std::size_t>(n));
    if (reply.whole()) return Outcome::kWhole;
    if (paced) {
      const auto pause = rng.randint(pace.least_pause.count(), pace.most_pause.count());
      soak::sleep_unless_stopped(stop, milliseconds(pause));
    }
  }
  return Outcome::kLate;
}

// One request on a fresh connection, sent whole, its reply taken at `pace`.
Fetched fetch_paced(int port, const std::string& request, const Pace& pace, common::Mt19937& rng,
                    Clock::time_point paced_until, Clock::time_point until, const std::stop_token& stop) {
  const auto t0 = Clock::now();
  Fetched f;
  const int fd = connect_by(port, 0, until);
  if (fd < 0) return f;
  ReplyHead reply;
  std::size_t sent = 0;
  const std::string failure = send_without_reading(fd, request, sent, until, stop);
  if (!failure.empty()) std::fprintf(stderr, "paced reader: %s\n", failure.c_str());
  f.outcome = failure.empty() ? take_paced(fd, reply, pace, rng, paced_until, until, stop) : Outcome::kCut;
  ::close(fd);
  f.status = reply.status;
  f.announced = reply.length ? reply.head.size() + *reply.length : 0;
  f.received = reply.head.size() + reply.body;
  f.seconds = soak::ms_since(t0) / 1000.0;
  return f;
}

// (c) Slow readers of middling replies beside clients that read large ones as fast as they come.
void slow_readers_beside_large_replies(benchmark::State& state) {
  constexpr int kFast = 6;
  constexpr Pace kSlow{64u << 10, 128u << 10, milliseconds(500), milliseconds(2000)};
  // A 6 MB reply at this pace takes about 80 s: past this its rest is taken at once.
  constexpr seconds kPacedFor{45};
  const int slow = static_cast<int>(state.range(0));
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!soak::started(state, host)) continue;
    const std::string large = averages_request(host.port, kLargeNumbers);
    const std::string middling = averages_request(host.port, kSlowNumbers);
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    std::vector<Fetched> slow_fetched(static_cast<std::size_t>(slow));
    std::stop_source stop;
    std::atomic<int> running{slow};
    std::vector<std::jthread> readers;
    for (int i = 0; i < slow; ++i) {
      readers.emplace_back([&, i] {
        common::Mt19937 rng(i + 1);
        slow_fetched[static_cast<std::size_t>(i)] =
            fetch_paced(host.port, middling, kSlow, rng, start + kPacedFor, start + kReplyWithin, stop.get_token());
        --running;
      });
    }
    // The slow replies have filled their connections' buffers before the large ones come.
    std::this_thread::sleep_for(seconds(1));
    EagerLoop fast(host.port, large, kFast, kReplyWithin);
    while (running > 0) {
      if (soak::must_stop(host, watch)) stop.request_stop();
      std::this_thread::sleep_for(milliseconds(20));
    }
    readers.clear();
    const Tally fast_tally = fast.stop();
    soak::say_if_safety_stopped(watch);
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    report_fetched(state, "slow", slow_fetched);
    fast_tally.report(state, "fast");
    state.counters["peak_rss_MB"] = watch.peak_mb();
    soak::report_host(state, host);
  }
}

// (d) A client that takes its reply steadily but slowly, beside a stream of connections that
// never read theirs.
void steady_reader_beside_unread_stream(benchmark::State& state) {
  common::raise_descriptor_limit();
  constexpr Pace kSteady{16u << 10, 16u << 10, milliseconds(100), milliseconds(100)};
  constexpr seconds kStreamAtMost{70};
  const int tries = static_cast<int>(state.range(0));
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!soak::started(state, host)) continue;
    const std::string request = averages_request(host.port, kSteadyNumbers);
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    Crowd stream(host.port, unread_price_grid_stream(host.port, kStreamPerSecond, kStreamAtMost));
    std::this_thread::sleep_for(seconds(1));  // the unread replies pile up
    common::Mt19937 rng(1);
    std::vector<Fetched> fetched;
    for (int i = 0; i < tries && !soak::must_stop(host, watch); ++i) {
      const auto until = Clock::now() + seconds(30);
      fetched.push_back(fetch_paced(host.port, request, kSteady, rng, until, until, {}));
    }
    soak::say_if_safety_stopped(watch);
    const auto seen = stream.stop();
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    report_fetched(state, "steady", fetched);
    report_crowd(state, "stream", seen);
    report_descriptors(state, host, watch);
    state.counters["peak_rss_MB"] = watch.peak_mb();
    soak::report_host(state, host);
  }
}

// (e) Bodies past the limit, each sent whole before its reply is read, five times each.
void bodies_over_the_limit_sent_whole(benchmark::State& state) {
  struct Case {
    const char* name;
    std::size_t bytes;
  };
  constexpr Case kCases[] = {{"body_64_5MiB", 67'633'152}, {"body_70MB", 70'000'000}, {"body_100MB", 100'000'000}};
  const std::string largest = number_list_body(kCases[2].bytes);
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!soak::started(state, host)) continue;
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    for (const Case& c : kCases) {
      const std::string head = soak::post_text(host.port, kVersionPath, "", c.bytes);
      soak::Calls calls;
      for (int i = 0; i < kOverLimitTries && !soak::must_stop(host, watch); ++i) {
        count_into(calls, send_whole_then_read(host.port, head, std::string_view(largest).substr(0, c.bytes),
                                               Clock::now() + seconds(30)),
                   413);
      }
      soak::report_calls(state, c.name, calls, std::nullopt);
      report_failure_kinds(state, c.name, calls);
    }
    soak::say_if_safety_stopped(watch);
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    state.counters["peak_rss_MB"] = watch.peak_mb();
    soak::report_host(state, host);
  }
}

// What became of a client that sends its body without end.
struct Endless {
  double closed_s = 0;  // until a send failed: the host had closed the connection
  std::string how = "still open";
  int status = 0;  // of the reply it sent meanwhile, if any
  std::size_t sent = 0;
};

// Sends `head`, then `piece` again and again as fast as the host takes it, reading whatever
// comes, until a send fails or kEndlessAtMost has passed.
Endless send_without_end(int port, const std::string& head, const std::string& piece) {
  const auto start = Clock::now();
  const auto until = start + kEndlessAtMost;
  Endless e;
  const int fd = connect_by(port, 0, until);
  if (fd < 0) return {soak::ms_since(start) / 1000.0, "unconnected"};
  std::string failure = send_without_reading(fd, head, e.sent, until, {});
  ReplyHead reply;
  std::vector<char> buffer(64u << 10);
  bool host_done_sending = false;
  std::size_t at = 0;  // in `piece`
  while (failure.empty() && Clock::now() < until) {
    pollfd p{fd, static_cast<short>(POLLOUT | (host_done_sending ? 0 : POLLIN)), 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if (p.revents & POLLIN) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) reply.take(buffer.data(), static_cast<std::size_t>(n));
      if (n == 0) host_done_sending = true;  // it may still be reading
      if (n < 0 && !would_block()) failure = socket_error_text(errno) + " while reading";
    }
    if (failure.empty() && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::send(fd, piece.data() + at, piece.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        e.sent += static_cast<std::size_t>(n);
        at = (at + static_cast<std::size_t>(n)) % piece.size();
      } else if (n < 0 && !would_block()) {
        failure = socket_error_text(errno) + " while sending";
      }
    }
  }
  ::close(fd);
  e.closed_s = soak::ms_since(start) / 1000.0;
  if (!failure.empty()) e.how = failure;
  e.status = reply.status;
  return e;
}

// (f) A body that never ends: one announced past the limit, one chunked.
void endless_bodies(benchmark::State& state) {
  const std::string filler = number_list_body(1u << 20);
  const std::string chunk = "100000\r\n" + filler.substr(0, 1u << 20) + "\r\n";  // 1 MiB a chunk
  struct Case {
    const char* name;
    bool chunked;
  };
  constexpr Case kCases[] = {{"announced", false}, {"chunked", true}};
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!soak::started(state, host)) continue;
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    for (const Case& c : kCases) {
      if (soak::must_stop(host, watch)) break;
      const std::string announced = soak::post_text(host.port, kVersionPath, "", std::size_t{1} << 40);
      const std::string chunked = "POST " + std::string(kVersionPath) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                  std::to_string(host.port) +
                                  "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
      const Endless e = send_without_end(host.port, c.chunked ? chunked : announced, c.chunked ? chunk : filler);
      const std::string name = std::string("endless_") + c.name;
      std::fprintf(stderr, "%s: %s after %.1f s and %.0f MB, status %d\n", name.c_str(), e.how.c_str(), e.closed_s,
                   static_cast<double>(e.sent) / 1e6, e.status);
      soak::check_at_most(state, (name + "_closed_s").c_str(), e.closed_s,
                          static_cast<double>((kRequestTime + kEndlessMargin).count()));
      state.counters[name + "_sent_MB"] = static_cast<double>(e.sent) / 1e6;
      state.counters[name + "_status"] = e.status;
    }
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    state.counters["peak_rss_MB"] = watch.peak_mb();
    soak::report_host(state, host);
  }
}

// (g) Connections that fill the host's cap, each with requests in line whose replies it never
// reads, while a probe calls host.version on fresh connections.
void pipelined_unread_at_the_connection_cap(benchmark::State& state) {
  const soak_clients::CapScenario scenario{kCapDescriptorLimit, seconds(25), "pipelined", kAnsweredShareBound};
  soak_clients::probe_at_the_connection_cap(state, scenario, [&](int port) {
    CrowdPlan plan;
    plan.lines = static_cast<int>(state.range(0));
    for (int i = 0; i < kPipelined; ++i) plan.opening += price_grid_request(port);
    plan.taking = Taking::kNothing;
    plan.receive_buffer = kStreamReceiveBuffer;
    return plan;
  });
}

BENCHMARK(large_uploads_at_once)->Name("BM_LargeUploadsAtOnce")->ArgName("clients")->Arg(16)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(upload_burst_then_quiet)->Name("BM_UploadBurstThenQuiet")->ArgName("clients")->Arg(16)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(slow_readers_beside_large_replies)->Name("BM_SlowReadersBesideLargeReplies")->ArgName("slow")->Arg(4)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(steady_reader_beside_unread_stream)->Name("BM_SteadyReaderBesideUnreadStream")->ArgName("tries")
    ->Arg(kSteadyTries)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bodies_over_the_limit_sent_whole)->Name("BM_BodiesOverTheLimitSentWhole")
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(endless_bodies)->Name("BM_EndlessBodies")
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(pipelined_unread_at_the_connection_cap)->Name("BM_PipelinedUnreadAtTheConnectionCap")->ArgName("connections")
    ->Arg(300)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
