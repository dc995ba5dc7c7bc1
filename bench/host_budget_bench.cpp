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
// they close, a fresh call is answered within 1 s; (e) with a 256 MiB budget, 500 clients
// at once ask quendal.mock_day for a day (3.5 MB) and take 64 KiB of it a second, on a fresh
// host and after one cheap call of that entry (a day with no minutes, a refusal): the host's
// resident memory above idle stays within the budget and its allowance; (f) with a 256 MiB
// budget, 500 clients call dunmere.price_grid (193 KB) again and again while large calls are
// timed: a screener.sma call of 1,000,000 numbers is answered 200 within 8 s (its run shares
// the machine with the crowd's), and a call judged as large whose run is short (a body of
// 1,000,000 empty values, refused at once) within 0.5 s. Exits 1 when a bound is broken.
//
// OSTREVANE_SOAK_MEMORY_BUDGET=BYTES, when set, starts each host with --memory-budget BYTES;
// otherwise the host's default budget is measured (and a host that has none can be run).
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
// The budget of (e) and (f), and its allowance for small calls beyond it.
constexpr std::size_t kSoakBudget = 256u << 20;
constexpr double kAllowanceMb = 64.0 * 1024 * 1024 / 1e6;
constexpr const char* kMockDayPath = "/api/quendal/mock_day";
constexpr const char* kMockDay = R"(["NIFTY", "2025-01-30", "2025-01-06"])";
// Cheap calls of the same entry: a Saturday has no minutes; a day that is no date is refused.
constexpr const char* kDayWithNoMinutes = R"(["NIFTY", "2025-01-30", "2025-01-04"])";
constexpr const char* kNoDay = R"(["NIFTY", "2025-01-30", "the sixth"])";
constexpr int kDayClients = 500;
constexpr std::size_t kTakenASecond = 64 * 1024;
// The clients' windows are as small, so what they have not taken stays with the host.
constexpr int kPacedReceiveBuffer = 64 * 1024;
// Past the 20 s a call may wait for the budget, so every wait has ended.
constexpr seconds kDayCrowdFor{24};
// (f): about 193 KB of prices a reply.
constexpr const char* kSmallPriceGrid = "[100, [90, 110], 10000]";
constexpr int kGridClients = 500;
constexpr std::size_t kLargeCallNumbers = 1'000'000;
constexpr int kLargeCallsTimed = 3;
constexpr seconds kLoopersSettle{3};
constexpr double kLargeCallWithinS = 8.0;
// A call judged as large as that by its body, whose run is short: its 1,000,000 empty values
// are refused at once, so what is timed is its wait for the budget.
constexpr std::size_t kEmptyValues = 1'000'000;
constexpr double kShortLargeCallWithinS = 0.5;
// Past the budget's 20 s wait, so a call held back to the end is answered 503.
constexpr seconds kTimedCallWithin{25};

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

// The budget that (e) and (f) give the host.
soak::ChildOptions budget_of(std::size_t bytes) {
  soak::ChildOptions options;
  options.arguments = {"--memory-budget", std::to_string(bytes)};
  return options;
}

// What a crowd of paced readers saw.
struct PacedFigures {
  std::map<int, int> whole;  // replies taken whole, by status
  int cut = 0;               // closed or reset before the reply was whole
  int unconnected = 0;
  int still_taking = 0;  // at the end, replies still being taken
};

// Clients that each send `request` at once, then take what comes at `rate` bytes a second,
// all on one thread, until every reply is whole or cut, `until` has come, or `give_up`.
PacedFigures read_paced(int port, const std::string& request, int clients, std::size_t rate, Clock::time_point until,
                        const std::function<bool()>& give_up) {
  struct Line {
    int fd = -1;
    soak_clients::ReplyHead reply;
    std::size_t sent = 0;
    std::size_t taken = 0;
  };
  PacedFigures figures;
  std::vector<Line> lines(static_cast<std::size_t>(clients));
  for (Line& l : lines) {
    l.fd = soak_clients::connect_by(port, kPacedReceiveBuffer, std::min(until, Clock::now() + seconds(5)));
    if (l.fd < 0) ++figures.unconnected;
  }
  const auto close_line = [](Line& l) {
    ::close(l.fd);
    l.fd = -1;
  };
  std::vector<char> buffer(kTakenASecond);
  const auto start = Clock::now();
  for (int open = clients - figures.unconnected; open > 0 && Clock::now() < until && !give_up();) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const auto allowed = static_cast<std::size_t>(elapsed * static_cast<double>(rate)) + 1;
    for (Line& l : lines) {
      if (l.fd < 0) continue;
      if (l.sent < request.size()) {
        const ssize_t n = ::send(l.fd, request.data() + l.sent, request.size() - l.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) l.sent += static_cast<std::size_t>(n);
      }
      if (l.taken >= allowed) continue;
      const ssize_t n = ::recv(l.fd, buffer.data(), std::min(buffer.size(), allowed - l.taken), MSG_DONTWAIT);
      if (n > 0) {
        l.taken += static_cast<std::size_t>(n);
        l.reply.take(buffer.data(), static_cast<std::size_t>(n));
        if (!l.reply.whole()) continue;
        ++figures.whole[l.reply.status];
      } else if (n < 0 && soak_clients::would_block()) {
        continue;
      } else {
        ++figures.cut;
      }
      close_line(l);
      --open;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  for (Line& l : lines) {
    if (l.fd < 0) continue;
    ++figures.still_taking;
    close_line(l);
  }
  return figures;
}

// What came before the crowd of (e): nothing, or one cheap call of the same entry.
enum class BeforeTheCrowd { kNothing, kADayWithNoMinutes, kARefusal };

// (e) A crowd of calls whose small bodies ask for large replies, taken slowly.
void large_replies_of_small_bodies(benchmark::State& state) {
  common::raise_descriptor_limit();
  const auto before = static_cast<BeforeTheCrowd>(state.range(0));
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY, budget_of(kSoakBudget));
    if (!soak::started(state, host)) continue;
    const double idle = soak::idle_rss_mb(host, milliseconds(500));
    if (before != BeforeTheCrowd::kNothing) {
      const bool refused = before == BeforeTheCrowd::kARefusal;
      soak::Calls cheap;
      soak::call_once(host.port, kMockDayPath, refused ? kNoDay : kDayWithNoMinutes, soak::kCallSeconds, cheap);
      if (!refused) soak::check_at_most(state, "cheap_call_failed", cheap.failed, 0);
    }
    soak::HostWatch watch(host);
    const auto start = Clock::now();
    const PacedFigures seen =
        read_paced(host.port, soak::post_text(host.port, kMockDayPath, kMockDay, std::string_view(kMockDay).size()),
                   kDayClients, kTakenASecond, start + kDayCrowdFor, [&] { return soak::must_stop(host, watch); });
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    for (const auto& [status, n] : seen.whole) state.counters["answered_" + std::to_string(status)] = n;
    state.counters["still_taking"] = seen.still_taking;
    soak::check_at_most(state, "cut", seen.cut, 0);
    soak::check_at_most(state, "unconnected", seen.unconnected, 0);
    const double budget_mb = static_cast<double>(kSoakBudget) / 1e6;
    state.counters["budget_MB"] = budget_mb;
    state.counters["idle_rss_MB"] = idle;
    state.counters["peak_rss_MB"] = watch.peak_mb();
    state.counters["peak_above_idle_per_budget"] = (watch.peak_mb() - idle) / budget_mb;
    soak::check_at_most(state, "peak_rss_above_idle_MB", watch.peak_mb() - idle, budget_mb + kAllowanceMb);
    soak::report_host(state, host);
  }
}

// The times of one kind of large call, and how many were not answered as they should be.
struct Timed {
  const char* what;
  int want;  // the status it is answered with
  std::vector<double> seconds{};
  int unanswered = 0;

  void count(const Fetched& f) {
    seconds.push_back(f.seconds);
    if (f.outcome == Outcome::kWhole && f.status == want) return;
    ++unanswered;
    std::fprintf(stderr, "%s: status %d after %.1f s\n", what, f.status, f.seconds);
  }
  double worst() const { return seconds.empty() ? 0.0 : *std::max_element(seconds.begin(), seconds.end()); }
  bool within(double bound_s) const { return unanswered == 0 && worst() <= bound_s; }
  void report(benchmark::State& state, const std::string& name, double bound_s) const {
    state.counters[name + "_calls"] = static_cast<double>(seconds.size());
    state.counters[name + "_median_s"] = soak::median(seconds);
    soak::check_at_most(state, (name + "_worst_s").c_str(), worst(), bound_s);
    soak::check_at_most(state, (name + "_unanswered").c_str(), unanswered, 0);
  }
};

// (f) Large calls timed beside a crowd of small ones that keep the budget busy.
void large_call_beside_small_loopers(benchmark::State& state) {
  common::raise_descriptor_limit();
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY, budget_of(kSoakBudget));
    if (!soak::started(state, host)) continue;
    soak::HostWatch watch(host);
    const std::string large = soak_clients::averages_request(host.port, kLargeCallNumbers);
    const std::string empty_values = "[" + std::string(kEmptyValues, ',') + "]";
    const std::string short_large = soak::post_text(host.port, "/api/screener/sma", empty_values, empty_values.size());
    const std::string small = soak::post_text(host.port, "/api/dunmere/price_grid", kSmallPriceGrid,
                                              std::string_view(kSmallPriceGrid).size());
    const auto fetch = [&](const std::string& request) {
      soak_clients::Eager client(host.port);
      return client.fetch(request, Clock::now() + kTimedCallWithin);
    };
    Timed alone{"screener.sma of 1,000,000 numbers alone", 200};
    alone.count(fetch(large));
    state.counters["large_alone_s"] = alone.worst();
    soak::check_at_most(state, "large_alone_unanswered", alone.unanswered, 0);
    const auto start = Clock::now();
    Timed sma{"screener.sma of 1,000,000 numbers beside the loopers", 200};
    Timed refused{"1,000,000 empty values beside the loopers", 400};
    {
      soak_clients::EagerLoop loopers(host.port, small, kGridClients, seconds(30));
      std::this_thread::sleep_for(kLoopersSettle);
      // A host that breaks a bound once has shown it: the scenario ends there.
      for (int i = 0; i < kLargeCallsTimed && !soak::must_stop(host, watch); ++i) {
        sma.count(fetch(large));
        refused.count(fetch(short_large));
        if (!sma.within(kLargeCallWithinS) || !refused.within(kShortLargeCallWithinS)) break;
      }
      loopers.stop().report(state, "loopers");
    }
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    sma.report(state, "large", kLargeCallWithinS);
    refused.report(state, "short_large", kShortLargeCallWithinS);
    state.counters["peak_rss_MB"] = watch.peak_mb();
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
// 0: a fresh host; 1: after a day with no minutes; 2: after a refusal.
BENCHMARK(large_replies_of_small_bodies)->Name("BM_LargeRepliesOfSmallBodies")->ArgName("before")
    ->Arg(static_cast<int>(BeforeTheCrowd::kNothing))->Arg(static_cast<int>(BeforeTheCrowd::kADayWithNoMinutes))
    ->Arg(static_cast<int>(BeforeTheCrowd::kARefusal))->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(large_call_beside_small_loopers)->Name("BM_LargeCallBesideSmallLoopers")
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
