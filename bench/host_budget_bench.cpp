// Soak: what large calls, their replies and unfinished heads hold in the host, each scenario
// on a host process of its own for a bounded time. (a) 100 clients at once send screener.sma
// 2,000,000 numbers (8 MB) and read its 40 MB reply at full speed, the host held to 8 GiB of
// address space: every one is answered 200 and the host stays under 4 GB; (b) 300 clients
// make the same call and take a byte of the reply every 20-25 s for a minute, while a probe
// calls host.version on fresh connections: the host lives, stays under 4 GB and answers the
// probe within 2 s; (c) 1,000 and 3,000 heads that grow by many small fields, and 3,000 that
// grow one long field, are never finished and held past the request time: the host stays
// under 300 MB (400 MB for the long ones), the probe is answered, and 3 s after they close
// the many-field heads' memory is back within 50 MB of idle; (d) a host held to 3 GiB of
// address space meets 1,500 many-field heads while new connections keep calling it: once
// they close, a fresh call is answered within 1 s. Exits 1 when a bound is broken.
//
// OSTREVANE_SOAK_MEMORY_BUDGET=BYTES, when set, starts each host with --memory-budget BYTES;
// otherwise the host's default budget is measured (and a host that has none can be run).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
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

using soak_clients::Clock;
using soak_clients::Crowd;
using soak_clients::CrowdFigures;
using soak_clients::CrowdPlan;
using soak_clients::Fetched;
using soak_clients::Outcome;
using soak_clients::Taking;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr rlim_t kGiB = rlim_t{1} << 30;
// screener.sma on this many tenths: a body of about 8 MB and a reply of about 40 MB.
constexpr std::size_t kBudgetNumbers = 2'000'000;
constexpr seconds kReplyWithin{75};
constexpr double kLargeCallsRssBoundMb = 4096.0;
constexpr double kTrickleProbeBoundMs = 2000.0;
// Fields of "a:\r\n" that fit, with the request line, in the host's 64 KiB for a head.
constexpr int kSmallFields = 16'250;
constexpr std::size_t kLongFieldBytes = 60u << 10;
// A head grows by a piece each while: 250 fields, or 2 KiB of the long field's value.
constexpr int kFieldsAPiece = 250;
constexpr int kLongFieldPieces = 30;
constexpr milliseconds kHeadPieceEvery{40};
constexpr seconds kHeadsHeldFor{12};  // past the host's 10 s for a whole request
constexpr seconds kSettleAfterClose{3};
constexpr double kHeadsBackWithinMb = 50.0;
constexpr double kAfterCallBoundMs = 1000.0;
constexpr int kCallersPerSecond = 100;

// A POST to screener.sma of `n` tenths, 0.1 to 0.9 in turn: four bytes a number, and the
// running sum's rounding makes nearly every average print in full, about twenty bytes.
std::string tenths_request(int port, std::size_t n) {
  std::string body = "[[";
  body.reserve(n * 4 + 8);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) body += ',';
    body += "0.";
    body += static_cast<char>('1' + i % 9);
  }
  body += "], 5]";
  return soak::post_text(port, "/api/screener/sma", body, body.size());
}

// How a scenario's host is started: the address space it may take, and the budget asked for.
soak::ChildOptions host_options(std::optional<rlim_t> address_space) {
  soak::ChildOptions options;
  options.address_space = address_space;
  if (const char* budget = std::getenv("OSTREVANE_SOAK_MEMORY_BUDGET"); budget && *budget) {
    options.arguments = {"--memory-budget", budget};
  }
  return options;
}

// (a) Large calls all at once, each read at full speed.
void large_calls_at_once(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY, host_options(8 * kGiB));
    if (!soak::started(state, host)) continue;
    const std::string request = tenths_request(host.port, kBudgetNumbers);
    soak::HostWatch watch(host);
    std::vector<std::unique_ptr<soak_clients::Eager>> callers;
    for (int i = 0; i < clients; ++i) callers.push_back(std::make_unique<soak_clients::Eager>(host.port));
    const auto start = Clock::now();
    const std::vector<Fetched> fetched = soak_clients::fetch_at_once(callers, request, 1, start + kReplyWithin);
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    soak_clients::Tally tally;
    std::map<int, int> statuses;  // of the whole replies
    for (const Fetched& f : fetched) {
      tally.count(f);
      if (f.outcome == Outcome::kWhole) ++statuses[f.status];
    }
    tally.report(state, "replies");
    for (const auto& [status, n] : statuses) state.counters["answered_" + std::to_string(status)] = n;
    soak::check_at_most(state, "not_answered_200", clients - statuses[200], 0);
    state.counters["request_MB"] = static_cast<double>(request.size()) / 1e6;
    soak::check_at_most(state, "peak_rss_MB", watch.peak_mb(), kLargeCallsRssBoundMb);
    soak::report_host(state, host);
  }
}

// A crowd's figures, and what it sent and took.
void report_paced(benchmark::State& state, const std::string& name, const CrowdFigures& p) {
  soak_clients::report_crowd(state, name, p);
  state.counters[name + "_sent_whole"] = p.sent_whole;
  if (p.read) return;
  state.counters[name + "_bytes_taken"] = p.bytes_taken;
  state.counters[name + "_takes_empty"] = p.takes_empty;
}

// (b) Large calls whose replies are taken a byte at a time, beside a probe.
void large_replies_taken_a_byte_at_a_time(benchmark::State& state) {
  common::raise_descriptor_limit();
  constexpr seconds kTrickleFor{60};
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY, host_options(8 * kGiB));
    if (!soak::started(state, host)) continue;
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    CrowdPlan plan;
    plan.lines = static_cast<int>(state.range(0));
    plan.opening = tenths_request(host.port, kBudgetNumbers);
    plan.taking = Taking::kAByteAtATime;
    plan.take_every = seconds(20);
    plan.take_spread = seconds(5);
    plan.receive_buffer = soak_clients::kStreamReceiveBuffer;
    Crowd trickle(host.port, plan);
    soak::Probe probe(host.port, "/api/host/version", "[]", soak::kProbeEvery);
    state.counters["held_s"] = soak::hold(host, watch, kTrickleFor);
    const soak::Calls calls = probe.stop();
    report_paced(state, "trickle", trickle.stop());
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    soak::report_calls(state, "probe", calls, kTrickleProbeBoundMs);
    soak::check_at_most(state, "peak_rss_MB", watch.peak_mb(), kLargeCallsRssBoundMb);
    soak::report_host(state, host);
  }
}

enum class HeadShape {
  kManyFields,  // "a:\r\n" again and again
  kLongField,   // one field whose value never ends
};

// A head that grows close to the host's 64 KiB for one and is never finished: its request
// line, then fields (or more of one field's value) in pieces.
CrowdPlan unfinished_heads_plan(int port, int lines, HeadShape shape) {
  CrowdPlan plan;
  plan.lines = lines;
  plan.opening = "POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (shape == HeadShape::kManyFields) {
    // Each piece ends with the next field's first byte: a parser that needs a byte past a
    // field's line end (it may be folded) has then parsed every field but one byte, and takes
    // the next piece's fields too, rather than waiting for the head's end.
    plan.opening += "a";
    for (int i = 0; i < kFieldsAPiece; ++i) plan.piece += ":\r\na";
    plan.pieces = kSmallFields / kFieldsAPiece;
  } else {
    plan.opening += "X-Long: ";
    plan.piece.assign(kLongFieldBytes / kLongFieldPieces, 'a');
    plan.pieces = kLongFieldPieces;
  }
  plan.piece_every = kHeadPieceEvery;
  return plan;
}

// What a crowd of unfinished heads left: its answers, the probe's calls, the host's memory.
struct HeldHeads {
  CrowdFigures crowd;
  soak::Calls probe;
  double idle_mb = 0;
  double after_mb = 0;  // kSettleAfterClose after the heads closed
};

// `lines` unfinished heads held for kHeadsHeldFor beside a probe, then closed.
HeldHeads hold_heads(benchmark::State& state, soak::ChildHost& host, const soak::HostWatch& watch, int lines,
                     HeadShape shape, double idle_mb) {
  HeldHeads held;
  held.idle_mb = idle_mb;
  const auto start = Clock::now();
  Crowd crowd(host.port, unfinished_heads_plan(host.port, lines, shape));
  soak::Probe probe(host.port, "/api/host/version", "[]", soak::kProbeEvery);
  soak_clients::await_settled(crowd, lines, host, watch);
  state.counters["connect_s"] = soak::ms_since(start) / 1000.0;
  state.counters["held_s"] = soak::hold(host, watch, kHeadsHeldFor);
  state.counters["held_rss_MB"] = host.rss_mb();
  probe.ask_stop();
  held.crowd = crowd.stop();
  held.probe = probe.stop();
  state.SetIterationTime(soak::ms_since(start) / 1000.0);
  std::this_thread::sleep_for(kSettleAfterClose);
  held.after_mb = host.rss_mb();
  return held;
}

// (c) Unfinished heads beside a probe: the host's peak, and what stays once they close.
void unfinished_heads(benchmark::State& state, HeadShape shape, double peak_bound_mb,
                      std::optional<double> back_within_mb) {
  common::raise_descriptor_limit();
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY, host_options(std::nullopt));
    if (!soak::started(state, host)) continue;
    const double idle = soak::idle_rss_mb(host, milliseconds(500));
    soak::HostWatch watch(host);
    const HeldHeads held = hold_heads(state, host, watch, static_cast<int>(state.range(0)), shape, idle);
    report_paced(state, "heads", held.crowd);
    soak::report_calls(state, "probe", held.probe, std::nullopt);
    state.counters["idle_rss_MB"] = held.idle_mb;
    soak::check_at_most(state, "peak_rss_MB", watch.peak_mb(), peak_bound_mb);
    if (back_within_mb) {
      soak::check_at_most(state, "rss_above_idle_after_MB", held.after_mb - held.idle_mb, *back_within_mb);
    } else {
      state.counters["rss_above_idle_after_MB"] = held.after_mb - held.idle_mb;
    }
    soak_clients::report_descriptors(state, host, watch);
    soak::report_host(state, host);
  }
}

void unfinished_heads_of_many_fields(benchmark::State& state) {
  unfinished_heads(state, HeadShape::kManyFields, 300.0, kHeadsBackWithinMb);
}

void unfinished_heads_of_a_long_field(benchmark::State& state) {
  unfinished_heads(state, HeadShape::kLongField, 400.0, std::nullopt);
}

// host.version on a connection the host closes once it has answered.
std::string closing_version_call(int port) {
  return "POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n[]";
}

// (d) Many-field heads on a host short of address space, then a fresh call.
void accepting_after_heads_in_little_memory(benchmark::State& state) {
  common::raise_descriptor_limit();
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY, host_options(3 * kGiB));
    if (!soak::started(state, host)) continue;
    const double idle = soak::idle_rss_mb(host, milliseconds(500));
    soak::HostWatch watch(host);
    // Beside the probe, new connections keep coming while memory runs short.
    CrowdPlan callers;
    callers.lines = kCallersPerSecond * static_cast<int>((kHeadsHeldFor + seconds(2)).count());
    callers.per_second = kCallersPerSecond;
    callers.opening = closing_version_call(host.port);
    Crowd calling(host.port, callers);
    const HeldHeads held =
        hold_heads(state, host, watch, static_cast<int>(state.range(0)), HeadShape::kManyFields, idle);
    soak_clients::report_crowd(state, "callers", calling.stop());
    soak::Calls after;
    if (host.alive()) soak::call_once(host.port, "/api/host/version", "[]", soak::kCallSeconds, after);
    report_paced(state, "heads", held.crowd);
    state.counters["rss_above_idle_after_MB"] = held.after_mb - held.idle_mb;
    soak::report_times(state, "probe", held.probe, std::nullopt);
    state.counters["probe_failed"] = held.probe.failed;
    soak::say_failures("probe", held.probe);
    // A host that has died is reported below; the call after is one that was made and failed.
    if (!after.ms.empty()) soak::report_calls(state, "after", after, kAfterCallBoundMs);
    state.counters["peak_rss_MB"] = watch.peak_mb();
    soak_clients::report_descriptors(state, host, watch);
    soak::report_host(state, host);
  }
}

BENCHMARK(large_calls_at_once)->Name("BM_LargeCallsAtOnce")->ArgName("clients")->Arg(100)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(large_replies_taken_a_byte_at_a_time)->Name("BM_LargeRepliesTakenAByteAtATime")->ArgName("clients")->Arg(300)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(unfinished_heads_of_many_fields)->Name("BM_UnfinishedHeadsOfManyFields")->ArgName("connections")
    ->Arg(1000)->Arg(3000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(unfinished_heads_of_a_long_field)->Name("BM_UnfinishedHeadsOfALongField")->ArgName("connections")
    ->Arg(3000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(accepting_after_heads_in_little_memory)->Name("BM_AcceptingAfterHeadsInLittleMemory")->ArgName("connections")
    ->Arg(1500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
