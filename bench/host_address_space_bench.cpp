// Soak: the host's address space (VmSize) and resident set (VmRSS) under crowds, each
// scenario on a host process of its own, idle before, at the peak and after a quiet spell.
// (a) A host held to 3 GiB of address space meets 2,000 clients at once that each ask for a
// MOCK day (a reply of about 3.5 MB) and read it as fast as it comes; once they are gone, a
// screener.sma call on 1,000,000 numbers and a 62 MB upload are each answered 200. (b) A host
// held to 2 GiB answers one 62 MB upload. (c) Rounds of clients that take their MOCK day 64
// KiB every 100 ms, each followed by quiet: after every round the host is back near idle.
// (d) With a memory budget of 20 MB, one client takes a 32 MB reply 64 KiB every 3 s: a 0.6
// MB call beside it is answered (200, or 503 with Retry-After) within 30 s, and clients that
// queue large calls and hang up leave nothing held: a large call after is answered at once.
// Exits 1 when a bound is broken.
//
// The allocator the host runs with is the environment's: LD_PRELOAD, MALLOC_ARENA_MAX,
// MALLOC_CONF and the like reach the host, so one run measures one allocator.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/descriptors.hpp"
#include "host_clients_fixture.hpp"
#include "host_soak_fixture.hpp"
#include "soak_fixture.hpp"

namespace {

using soak_clients::averages_request;
using soak_clients::Clock;
using soak_clients::Crowd;
using soak_clients::CrowdPlan;
using soak_clients::ReplyHead;
using soak_clients::Taking;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr rlim_t kGiB = rlim_t{1} << 30;
constexpr const char* kMockDayPath = "/api/quendal/mock_day";
constexpr const char* kMockDay = R"(["NIFTY", "2025-01-30", "2025-01-06"])";
constexpr std::size_t kUploadBytes = 62'000'000;
constexpr std::size_t kMillionNumbers = 1'000'000;
constexpr seconds kQuiet{8};
constexpr seconds kCrowdWithin{90};
constexpr seconds kCallWithin{45};
// How far above idle a host that has had its quiet may stay.
constexpr double kRssBackWithinMb = 100.0;
constexpr double kVmBackWithinMb = 256.0;
// A crowd's connections in handshake at once, over all its threads.
constexpr int kConnectingAtOnce = 256;
constexpr seconds kConnectWithin{10};

// The host's two sizes at one moment.
struct Sizes {
  double vm_mb = 0;
  double rss_mb = 0;
};

Sizes sizes_of(soak::ChildHost& host) { return {host.vm_mb(), host.rss_mb()}; }

// After a first call has set up what stays for the host's life.
Sizes idle_sizes(soak::ChildHost& host) {
  soak::idle_rss_mb(host, milliseconds(1000));
  return sizes_of(host);
}

void report_sizes(benchmark::State& state, const std::string& name, const Sizes& s) {
  state.counters[name + "_vm_MB"] = s.vm_mb;
  state.counters[name + "_rss_MB"] = s.rss_mb;
}

// Before, the peak and after, as counters and as one line a reader can take in.
void report_memory(benchmark::State& state, const char* scenario, const Sizes& idle, const soak::HostWatch& watch,
                   const Sizes& after) {
  report_sizes(state, "idle", idle);
  report_sizes(state, "peak", {watch.peak_vm_mb(), watch.peak_mb()});
  report_sizes(state, "after", after);
  std::fprintf(stderr, "%s: address space %.0f MB idle, %.0f MB peak, %.0f MB after; resident %.0f / %.0f / %.0f MB\n",
               scenario, idle.vm_mb, watch.peak_vm_mb(), after.vm_mb, idle.rss_mb, watch.peak_mb(), after.rss_mb);
}

// What is back above idle must be within the bounds.
void check_back(benchmark::State& state, const std::string& name, const Sizes& idle, const Sizes& after) {
  soak::check_at_most(state, (name + "_rss_above_idle_MB").c_str(), after.rss_mb - idle.rss_mb, kRssBackWithinMb);
  soak::check_at_most(state, (name + "_vm_above_idle_MB").c_str(), after.vm_mb - idle.vm_mb, kVmBackWithinMb);
}

// How a reader takes its reply: up to `step` bytes, then a pause of `every`; a step of 0
// takes it as fast as it comes.
struct Pace {
  std::size_t step = 0;
  milliseconds every{0};
};

// How a crowd's replies ended.
struct Answers {
  std::map<int, int> whole;  // by status
  int retry_after = 0;       // of the 503s, those that said when to come back
  int cut = 0, late = 0, unconnected = 0;
  double worst_s = 0;

  int of(int status) const {
    const auto it = whole.find(status);
    return it == whole.end() ? 0 : it->second;
  }
  // Neither a 200 nor a 503: another status, cut off, never whole or never connected.
  int other() const {
    int n = cut + late + unconnected;
    for (const auto& [status, count] : whole) n += status == 200 || status == 503 ? 0 : count;
    return n;
  }
  void add(const Answers& a) {
    for (const auto& [status, count] : a.whole) whole[status] += count;
    retry_after += a.retry_after;
    cut += a.cut;
    late += a.late;
    unconnected += a.unconnected;
    worst_s = std::max(worst_s, a.worst_s);
  }
};

void report_answers(benchmark::State& state, const std::string& name, const Answers& a) {
  state.counters[name + "_200"] = a.of(200);
  state.counters[name + "_503"] = a.of(503);
  state.counters[name + "_other"] = a.other();
  state.counters[name + "_cut"] = a.cut;
  state.counters[name + "_worst_s"] = a.worst_s;
  std::fprintf(stderr, "%s: %d answered 200, %d 503 (%d with Retry-After), %d other (%d cut, %d late, %d unconnected)\n",
               name.c_str(), a.of(200), a.of(503), a.retry_after, a.other(), a.cut, a.late, a.unconnected);
}

// `count` connections of one thread, each sending `request` and taking its reply at `pace`,
// until every reply is whole or ended, `until` passes or `give_up` is set.
Answers read_slice(int port, const std::string& request, int count, Pace pace, int connecting_at_once,
                   Clock::time_point until, const std::atomic<bool>& give_up) {
  struct Line {
    int fd = -1;
    bool connecting = true;
    std::size_t sent = 0;
    ReplyHead reply;
    Clock::time_point start, next_read;
  };
  std::vector<Line> lines(static_cast<std::size_t>(count));
  std::vector<char> buffer(pace.step > 0 ? pace.step : soak_clients::kReadStep);
  Answers a;
  std::size_t opened = 0;
  int connecting = 0, open = 0;
  const auto end = [&](Line& l, bool whole, Clock::time_point now) {
    if (l.connecting) --connecting;
    ::close(l.fd);
    l.fd = -1;
    --open;
    if (!whole) return;
    ++a.whole[l.reply.status];
    if (l.reply.status == 503 && l.reply.head.find("Retry-After:") != std::string::npos) ++a.retry_after;
    a.worst_s = std::max(a.worst_s, std::chrono::duration<double>(now - l.start).count());
  };
  std::vector<pollfd> polled;
  std::vector<Line*> polled_lines;
  while (opened < lines.size() || open > 0) {
    const auto now = Clock::now();
    if (now >= until || give_up) break;
    for (; opened < lines.size() && connecting < connecting_at_once; ++opened) {
      Line& l = lines[opened];
      l.fd = soak_clients::start_connect(port, 0);
      if (l.fd < 0) {
        ++a.unconnected;
        continue;
      }
      l.start = now;
      ++connecting;
      ++open;
    }
    polled.clear();
    polled_lines.clear();
    for (Line& l : lines) {
      if (l.fd < 0) continue;
      short events = 0;
      if (l.connecting || l.sent < request.size()) events |= POLLOUT;
      if (!l.connecting && (pace.step == 0 || now >= l.next_read)) events |= POLLIN;
      if (events == 0) continue;
      polled.push_back({l.fd, events, 0});
      polled_lines.push_back(&l);
    }
    ::poll(polled.data(), polled.size(), 10);
    const auto after = Clock::now();
    for (std::size_t i = 0; i < polled.size(); ++i) {
      Line& l = *polled_lines[i];
      const short got = polled[i].revents;
      if (l.connecting) {
        if (got == 0) {
          if (after - l.start > kConnectWithin) {
            ++a.unconnected;
            end(l, false, after);
          }
          continue;
        }
        if (!soak_clients::handshake_done(l.fd)) {
          ++a.unconnected;
          end(l, false, after);
          continue;
        }
        l.connecting = false;
        --connecting;
        l.next_read = after;
      }
      if (l.sent < request.size() && (got & POLLOUT)) {
        const ssize_t n = ::send(l.fd, request.data() + l.sent, request.size() - l.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) l.sent += static_cast<std::size_t>(n);
        // A host that stopped taking the request may still have answered it.
        if (n < 0 && !soak_clients::would_block()) l.sent = request.size();
      }
      if (!(got & (POLLIN | POLLHUP | POLLERR)) || (pace.step > 0 && after < l.next_read)) continue;
      std::size_t taken = 0;
      bool ended = false;
      while (pace.step == 0 || taken < pace.step) {
        const std::size_t want = pace.step == 0 ? buffer.size() : pace.step - taken;
        const ssize_t n = ::recv(l.fd, buffer.data(), want, MSG_DONTWAIT);
        if (n > 0) {
          l.reply.take(buffer.data(), static_cast<std::size_t>(n));
          taken += static_cast<std::size_t>(n);
          if (l.reply.whole()) break;
          continue;
        }
        if (n < 0 && soak_clients::would_block()) break;
        ended = true;
        break;
      }
      if (l.reply.whole()) {
        end(l, true, after);
      } else if (ended) {
        ++a.cut;
        end(l, false, after);
      } else if (taken > 0) {
        l.next_read = after + pace.every;
      }
    }
  }
  for (Line& l : lines) {
    if (l.fd < 0) continue;
    ::close(l.fd);
    ++a.late;
  }
  a.unconnected += static_cast<int>(lines.size() - opened);
  return a;
}

// `clients` readers of `request` at once, spread over `threads`.
Answers read_at_once(int port, const std::string& request, int clients, Pace pace, int threads, Clock::time_point until,
                     const std::atomic<bool>& give_up) {
  Answers all;
  std::mutex mutex;
  std::vector<std::jthread> workers;
  for (int t = 0; t < threads; ++t) {
    const int count = clients / threads + (t < clients % threads ? 1 : 0);
    workers.emplace_back([&, count] {
      const Answers a = read_slice(port, request, count, pace, std::max(8, kConnectingAtOnce / threads), until, give_up);
      std::lock_guard lock(mutex);
      all.add(a);
    });
  }
  workers.clear();
  return all;
}

// Sets `give_up` once the host has died or grown past the safety stop, until `done`.
class SafetyStop {
 public:
  SafetyStop(soak::ChildHost& host, const soak::HostWatch& watch, std::atomic<bool>& give_up)
      : thread_([&host, &watch, &give_up](std::stop_token stop) {
          while (!stop.stop_requested() && !give_up) {
            if (soak::must_stop(host, watch)) give_up = true;
            std::this_thread::sleep_for(milliseconds(20));
          }
        }) {}

 private:
  std::jthread thread_;
};

// One call on a fresh connection, sent whole, then read whole.
struct Call {
  int status = 0;  // 0 when no whole reply came
  bool retry_after = false;
  std::string failure;
  double seconds = 0;
};

Call call_once(int port, std::string_view request, seconds within) {
  const auto start = Clock::now();
  const auto until = start + within;
  Call c;
  const int fd = soak_clients::connect_by(port, 0, until);
  if (fd < 0) {
    c.failure = "unconnected";
  } else {
    ReplyHead reply;
    std::size_t sent = 0;
    c.failure = soak_clients::send_without_reading(fd, request, sent, until, {});
    if (c.failure.empty()) c.failure = soak_clients::read_reply(fd, reply, until, {});
    ::close(fd);
    if (reply.whole()) {
      c.status = reply.status;
      c.retry_after = reply.head.find("Retry-After:") != std::string::npos;
    }
  }
  c.seconds = soak::ms_since(start) / 1000.0;
  return c;
}

// The call's status and time; it must have been answered `want`.
void report_call(benchmark::State& state, const std::string& name, const Call& c, int want) {
  state.counters[name + "_status"] = c.status;
  state.counters[name + "_s"] = c.seconds;
  std::fprintf(stderr, "%s: status %d after %.1f s%s%s\n", name.c_str(), c.status, c.seconds,
               c.failure.empty() ? "" : ", ", c.failure.c_str());
  soak::check_at_most(state, (name + "_not_" + std::to_string(want)).c_str(), c.status == want ? 0 : 1, 0);
}

std::string mock_day_request(int port) {
  return soak::post_text(port, kMockDayPath, kMockDay, std::string_view(kMockDay).size());
}

std::string upload_request(int port) {
  const std::string body = soak_clients::number_list_body(kUploadBytes);
  return soak::post_text(port, "/api/host/version", body, body.size());
}

soak::ChildOptions held_to(rlim_t address_space) {
  soak::ChildOptions options;
  options.address_space = address_space;
  return options;
}

// (a) A crowd of MOCK days read at once in 3 GiB, then large calls once it has gone.
void crowd_in_three_gib(benchmark::State& state) {
  common::raise_descriptor_limit();
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY, held_to(3 * kGiB));
    if (!soak::started(state, host)) continue;
    const Sizes idle = idle_sizes(host);
    soak::HostWatch watch(host);
    std::atomic<bool> give_up{false};
    const auto start = Clock::now();
    Answers crowd;
    {
      SafetyStop safety(host, watch, give_up);
      crowd = read_at_once(host.port, mock_day_request(host.port), clients, {}, 8, start + kCrowdWithin, give_up);
    }
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    soak::say_if_safety_stopped(watch);
    report_answers(state, "crowd", crowd);
    std::this_thread::sleep_for(kQuiet);
    const Sizes after = sizes_of(host);
    if (host.alive()) {
      report_call(state, "sma_1M", call_once(host.port, averages_request(host.port, kMillionNumbers), kCallWithin), 200);
    }
    if (host.alive()) report_call(state, "upload_62MB", call_once(host.port, upload_request(host.port), kCallWithin), 200);
    report_memory(state, "crowd in 3 GiB", idle, watch, after);
    report_sizes(state, "end", sizes_of(host));
    soak::report_host(state, host);
  }
}

// (b) One large upload in 2 GiB.
void upload_in_two_gib(benchmark::State& state) {
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY, held_to(2 * kGiB));
    if (!soak::started(state, host)) continue;
    const Sizes idle = idle_sizes(host);
    const std::string request = upload_request(host.port);
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    const Call upload = call_once(host.port, request, kCallWithin);
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    report_call(state, "upload_62MB", upload, 200);
    std::this_thread::sleep_for(kQuiet);
    report_memory(state, "upload in 2 GiB", idle, watch, sizes_of(host));
    soak::report_host(state, host);
  }
}

// (c) Rounds of readers that take their MOCK day slowly, each followed by quiet. The host is
// held to 4 GiB, so a crowd that would take more fails allocations rather than the machine.
void slow_crowd_rounds(benchmark::State& state) {
  constexpr int kRounds = 3;
  // A MOCK day at this pace takes about 6 s; a round ends after kRoundWithin all the same.
  constexpr Pace kTrickle{64u << 10, milliseconds(100)};
  constexpr seconds kRoundWithin{30};
  common::raise_descriptor_limit();
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY, held_to(4 * kGiB));
    if (!soak::started(state, host)) continue;
    const Sizes idle = idle_sizes(host);
    const std::string request = mock_day_request(host.port);
    soak::HostWatch watch(host);
    std::atomic<bool> give_up{false};
    const auto start = Clock::now();
    Answers all;
    Sizes worst_after;
    for (int round = 1; round <= kRounds && !give_up && host.alive(); ++round) {
      Answers crowd;
      {
        SafetyStop safety(host, watch, give_up);
        crowd = read_at_once(host.port, request, clients, kTrickle, 2, Clock::now() + kRoundWithin, give_up);
      }
      all.add(crowd);
      std::this_thread::sleep_for(kQuiet);
      const Sizes after = sizes_of(host);
      const std::string name = "round" + std::to_string(round);
      report_sizes(state, name, after);
      std::fprintf(stderr, "%s: %d answered 200, %d 503, %d other; address space %.0f MB, resident %.0f MB after\n",
                   name.c_str(), crowd.of(200), crowd.of(503), crowd.other(), after.vm_mb, after.rss_mb);
      worst_after = {std::max(worst_after.vm_mb, after.vm_mb), std::max(worst_after.rss_mb, after.rss_mb)};
    }
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    soak::say_if_safety_stopped(watch);
    report_answers(state, "crowds", all);
    report_memory(state, "slow crowd rounds", idle, watch, worst_after);
    check_back(state, "after", idle, worst_after);
    soak::report_host(state, host);
  }
}

// (d) Waits for the budget end, and hang-ups leave nothing held.
void waits_end_beside_a_slow_large_reply(benchmark::State& state) {
  constexpr std::size_t kHolderNumbers = 2'400'000;  // a reply of about 32 MB
  constexpr Pace kHolderPace{64u << 10, milliseconds(3000)};
  constexpr std::size_t kBesideNumbers = 75'000;     // a body of about 0.6 MB
  constexpr std::size_t kQueuedNumbers = 250'000;    // a body of about 2 MB
  constexpr double kAnsweredWithinS = 30.0;
  constexpr double kAfterWithinS = 5.0;
  const int queued = static_cast<int>(state.range(0));
  for (auto _ : state) {
    soak::ChildOptions options;
    options.arguments = {"--memory-budget", "20000000"};
    soak::ChildHost host(OSTREVANE_BINARY, options);
    if (!soak::started(state, host)) continue;
    const Sizes idle = idle_sizes(host);
    const std::string holder_request = averages_request(host.port, kHolderNumbers);
    const std::string beside_request = averages_request(host.port, kBesideNumbers);
    const std::string after_request = averages_request(host.port, kMillionNumbers);
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    std::atomic<bool> holder_gone{false};
    Answers holder;
    std::jthread holding([&] {
      holder = read_at_once(host.port, holder_request, 1, kHolderPace, 1, Clock::now() + seconds(120), holder_gone);
    });
    std::this_thread::sleep_for(seconds(3));  // its reply is written and held
    state.counters["holder_rss_MB"] = host.rss_mb();
    Call beside;
    std::jthread calling([&] { beside = call_once(host.port, beside_request, seconds(40)); });
    // Large calls that wait their turn, then hang up.
    CrowdPlan plan;
    plan.lines = queued;
    plan.opening = averages_request(host.port, kQueuedNumbers);
    plan.taking = Taking::kNothing;
    {
      Crowd queue(host.port, plan);
      std::this_thread::sleep_for(seconds(4));
      soak_clients::report_crowd(state, "queued", queue.stop());
    }
    calling.join();
    holder_gone = true;
    holding.join();
    std::this_thread::sleep_for(seconds(2));
    const Call after = call_once(host.port, after_request, kCallWithin);
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    const bool beside_answered = beside.status == 200 || (beside.status == 503 && beside.retry_after);
    state.counters["beside_status"] = beside.status;
    std::fprintf(stderr, "beside: status %d%s after %.1f s%s%s\n", beside.status,
                 beside.retry_after ? " with Retry-After" : "", beside.seconds, beside.failure.empty() ? "" : ", ",
                 beside.failure.c_str());
    soak::check_at_most(state, "beside_unanswered", beside_answered ? 0 : 1, 0);
    soak::check_at_most(state, "beside_s", beside.seconds, kAnsweredWithinS);
    state.counters["holder_cut"] = holder.cut;
    report_call(state, "after_sma_1M", after, 200);
    soak::check_at_most(state, "after_sma_1M_s", after.seconds, kAfterWithinS);
    std::this_thread::sleep_for(kQuiet);
    report_memory(state, "waits end", idle, watch, sizes_of(host));
    soak::report_host(state, host);
  }
}

BENCHMARK(crowd_in_three_gib)->Name("BM_CrowdInThreeGiB")->ArgName("clients")->Arg(2000)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(upload_in_two_gib)->Name("BM_UploadInTwoGiB")
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(slow_crowd_rounds)->Name("BM_SlowCrowdRounds")->ArgName("clients")->Arg(2000)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(waits_end_beside_a_slow_large_reply)->Name("BM_WaitsEndBesideASlowLargeReply")->ArgName("queued")->Arg(20)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
