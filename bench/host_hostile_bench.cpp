// Soak: the host against hostile local clients, each scenario on a host process of its own
// for a bounded time. (a) 80 clients announce a 64 MiB body and send none of it; (b) 2,000
// clients ask for a 3.5 MB day of the synthetic market and never read it; (c) a host held
// to 1,024 descriptors meets 1,100 idle connections; (d) 100 quotes wait on an MT5 Bridge
// that stopped answering; (e) 600 clients send a whole call for a 3.5 MB day and all hang up
// 0.2 s later. Meanwhile a probe calls host.version on a fresh connection every 50 ms and must
// be answered within 50 ms; the host stays under 1 GB, the store answers, an option-tools call
// is answered within 100 ms, the calls of clients gone before a worker took them cost no more
// than the workers' worth, and the host lives through each. Exits 1 when a bound is broken.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "common/descriptors.hpp"
#include "host_soak_fixture.hpp"
#include "soak_fixture.hpp"
#include "testing/fake_ea.hpp"
#include "testing/raw_socket.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using soak::call_once;
using soak::Calls;
using soak::hold;
using soak::HostWatch;
using soak::kProbeEvery;
using soak::post_text;
using soak::Probe;
using soak::report_calls;
using soak::report_host;
using soak::sleep_unless_stopped;
using soak::started;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing_support::Connecting;
using testing_support::RawSocket;
using testing_support::Sending;

constexpr double kProbeBoundMs = 50.0;
constexpr double kRssBoundMb = 1024.0;
constexpr const char* kUnreadBudget = "671088640";  // 640 MiB
constexpr double kOptionToolsBoundMs = 100.0;
constexpr milliseconds kConnectWithin{250};
// A client the host cut off comes back after this, so the crowd does not churn through the
// system's ports.
constexpr milliseconds kComeBackAfter{100};
constexpr std::size_t kAnswerSample = 400;  // bytes of an answer kept to show
constexpr std::size_t kAnnouncedBytes = 64u << 20;
constexpr const char* kDay = R"(["NIFTY","2025-01-14","2025-01-14"])";
constexpr const char* kQuote = R"(["EURUSD", 1e9])";
constexpr milliseconds kHangUpAfter{200};
constexpr int kCallsTimedAlone = 16;
// Calls a departed crowd may cost: those answered before their clients left and those on the
// host's 64 workers when they left, with a margin: calls side by side cost up to a third more
// than one alone, and the crowd's connections are taken and closed too.
constexpr double kWorkers = 64;
constexpr double kDepartedCallsMargin = 1.5;
constexpr seconds kIdleWithin{15};
constexpr seconds kGoneWithin{5};  // for a crowd's last hang-up
constexpr milliseconds kIdleWindow{500};

// What a crowd member does with what the host sends it.
enum class Manner {
  kReturnWhenDropped,  // reads and drops it, and connects again once cut off
  kNeverRead,          // takes nothing, and stays connected or gone
  kAwaitAnswer,        // reads its one answer, timing it, and never comes back
  // takes nothing but its answer's status, and all hang up together `hang_up_after` after
  // the last has sent, for good
  kHangUpTogether,
};

struct CrowdPlan {
  int clients = 0;
  std::string opening;  // sent on each connection: a request, a head, or nothing
  Manner manner = Manner::kReturnWhenDropped;
  int receive_buffer_bytes = 0;
  milliseconds spacing{0};  // between first connections
  milliseconds hang_up_after{0};
};

struct Answer {
  double ms = 0;    // from the opening sent to the answer's first bytes
  int status = 0;   // of its status line; 0 when the host closed without one
  std::string text;  // its first kAnswerSample bytes
};

// Raw-socket clients, all tended by one thread.
class Crowd {
 public:
  Crowd(int port, CrowdPlan plan) : port_(port), plan_(std::move(plan)) {
    members_.resize(static_cast<std::size_t>(plan_.clients));
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }

  int connections() const { return connections_; }
  int first_connections_done() const { return first_done_; }
  // Members that have hung up, or never connected, for good.
  int gone() const { return gone_; }
  std::vector<Answer> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  struct Member {
    std::unique_ptr<RawSocket> socket;
    Clock::time_point sent_at;
    Clock::time_point dropped_at;
    std::string received;
    std::optional<std::size_t> answer;  // its place in answers_
  };

  void run(const std::stop_token& stop) {
    for (auto& m : members_) {
      if (stop.stop_requested()) return;
      open(m);
      ++first_done_;
      if (plan_.spacing.count() > 0) std::this_thread::sleep_for(plan_.spacing);
    }
    all_sent_at_ = Clock::now();
    while (!stop.stop_requested()) {
      for (auto& m : members_) tend(m);
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  void open(Member& m) {
    m.socket = std::make_unique<RawSocket>(port_, Connecting{plan_.receive_buffer_bytes, kConnectWithin});
    m.received.clear();
    m.answer.reset();
    if (!m.socket->connected()) return;
    ++connections_;
    if (!plan_.opening.empty()) m.socket->send(plan_.opening, Sending::kWithoutWaiting);
    m.sent_at = Clock::now();
  }

  void tend(Member& m) {
    if (plan_.manner == Manner::kNeverRead) return;
    if (plan_.manner == Manner::kHangUpTogether) {
      if (m.socket && Clock::now() - all_sent_at_ >= plan_.hang_up_after) {
        // The status line of an answer that came in time, if one did.
        m.socket->read_available(&m.received, 12);
        if (!m.received.empty()) note_answer(m);
        m.socket.reset();
        ++gone_;
      }
      return;
    }
    if (!m.socket) {
      if (plan_.manner == Manner::kReturnWhenDropped && Clock::now() - m.dropped_at >= kComeBackAfter) open(m);
      return;
    }
    const bool open_still = m.socket->read_available(&m.received);
    if (!m.received.empty()) note_answer(m);
    if (open_still) return;
    m.socket.reset();
    m.dropped_at = Clock::now();
  }

  // "HTTP/1.1 408 ...": timed at its first bytes, its start kept.
  void note_answer(Member& m) {
    std::lock_guard lock(mutex_);
    if (!m.answer) {
      m.answer = answers_.size();
      answers_.push_back({soak::ms_since(m.sent_at), 0, {}});
    }
    Answer& a = answers_[*m.answer];
    a.text.append(m.received, 0, kAnswerSample - std::min(kAnswerSample, a.text.size()));
    m.received.clear();
    if (a.status == 0 && a.text.rfind("HTTP/1.", 0) == 0 && a.text.size() >= 12) a.status = std::atoi(a.text.c_str() + 9);
  }

  int port_;
  CrowdPlan plan_;
  std::vector<Member> members_;
  std::atomic<int> connections_{0};
  std::atomic<int> first_done_{0};
  std::atomic<int> gone_{0};
  Clock::time_point all_sent_at_;  // the crowd's thread's
  mutable std::mutex mutex_;
  std::vector<Answer> answers_;
  std::jthread thread_;  // last: joined before the members close
};

// A call also made now and then while a crowd is held, and whether its time is bounded.
struct SideCall {
  std::string name;
  std::string path;
  std::string body;
  milliseconds every;
  std::optional<double> bound_ms;
};

// A crowd held for `d` while host.version is probed (and the side calls made): the host's
// peak memory and the calls' times.
void probe_among(benchmark::State& state, soak::ChildHost& host, const CrowdPlan& plan, Clock::duration d,
                 const std::vector<SideCall>& sides = {}) {
  HostWatch watch(host);
  state.counters["host_descriptor_limit"] = static_cast<double>(host.descriptor_limit());
  const auto start = Clock::now();
  Crowd crowd(host.port, plan);
  std::this_thread::sleep_for(milliseconds(300));  // the crowd is coming in
  Probe version(host.port, "/api/host/version", "[]", kProbeEvery);
  std::vector<std::unique_ptr<Probe>> side_probes;
  for (const auto& side : sides) side_probes.push_back(std::make_unique<Probe>(host.port, side.path, side.body, side.every));
  state.counters["held_s"] = hold(host, watch, d);
  version.ask_stop();
  for (auto& p : side_probes) p->ask_stop();
  report_calls(state, "probe", version.stop(), kProbeBoundMs);
  for (std::size_t i = 0; i < sides.size(); ++i) report_calls(state, sides[i].name, side_probes[i]->stop(), sides[i].bound_ms);
  state.counters["connections"] = crowd.connections();
  state.counters["host_answers"] = static_cast<double>(crowd.answers().size());
  state.SetIterationTime(soak::ms_since(start) / 1000.0);
  state.counters["peak_descriptors"] = watch.peak_descriptors();
  soak::check_at_most(state, "peak_rss_MB", watch.peak_mb(), kRssBoundMb);
}

// (a) Heads that announce the largest body the host takes, and then nothing.
void announced_bodies(benchmark::State& state) {
  common::raise_descriptor_limit();
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!started(state, host)) continue;
    CrowdPlan plan;
    plan.clients = static_cast<int>(state.range(0));
    plan.opening = post_text(host.port, "/api/dunmere/sum_lines", "", kAnnouncedBytes);
    plan.manner = Manner::kReturnWhenDropped;
    probe_among(state, host, plan, seconds(11));
    report_host(state, host);
  }
}

// (b) Large replies nobody takes. The host holds them up to its memory budget (no client is
// cut to keep memory in bounds), so the scenario sets a budget below its resident bound.
void unread_replies(benchmark::State& state) {
  common::raise_descriptor_limit();
  for (auto _ : state) {
    soak::ChildOptions options;
    options.arguments = {"--memory-budget", kUnreadBudget};
    soak::ChildHost host(OSTREVANE_BINARY, options);
    if (!started(state, host)) continue;
    {
      // The day is made once before the crowd, so the scenario is about its replies.
      httplib::Client client("127.0.0.1", host.port);
      client.set_read_timeout(60, 0);
      auto res = client.Post("/api/quendal/mock_day", kDay, "application/json");
      state.counters["reply_MB"] = res ? static_cast<double>(res->body.size()) / 1e6 : 0.0;
      if (!res || res->status != 200) {
        std::fprintf(stderr, "quendal.mock_day on a quiet host: %s\n", res ? res->body.substr(0, 200).c_str() : "no answer");
      }
    }
    CrowdPlan plan;
    plan.clients = static_cast<int>(state.range(0));
    plan.opening = post_text(host.port, "/api/quendal/mock_day", kDay, std::string_view(kDay).size());
    plan.manner = Manner::kNeverRead;
    plan.receive_buffer_bytes = 4096;
    probe_among(state, host, plan, seconds(20));
    report_host(state, host);
  }
}

// (c) More idle connections than the host has descriptors.
void descriptors_used_up(benchmark::State& state) {
  common::raise_descriptor_limit();
  for (auto _ : state) {
    soak::ChildOptions options;
    options.descriptor_limit = 1024;
    soak::ChildHost host(OSTREVANE_BINARY, options);
    if (!started(state, host)) continue;
    CrowdPlan plan;
    plan.clients = static_cast<int>(state.range(0));
    plan.manner = Manner::kReturnWhenDropped;
    probe_among(state, host, plan, seconds(12),
                {{"store_stats", "/api/quendal/store_stats", "[]", milliseconds(500), std::nullopt}});
    report_host(state, host);
  }
}

// The held quotes' answers: how many came and when.
void report_quotes(benchmark::State& state, const std::vector<Answer>& answers, int early) {
  std::vector<double> ms;
  std::map<int, std::pair<int, std::string>> statuses;  // how many, and one answer's start
  for (const auto& a : answers) {
    ms.push_back(a.ms);
    auto& [n, sample] = statuses[a.status];
    const std::size_t body = a.text.find("\r\n\r\n");
    if (n++ == 0) sample = body == std::string::npos ? a.text : a.text.substr(body + 4);
  }
  state.counters["quotes_answered"] = static_cast<double>(answers.size());
  state.counters["quotes_answered_early"] = early;
  if (!ms.empty()) {
    state.counters["quote_first_answer_s"] = *std::min_element(ms.begin(), ms.end()) / 1000.0;
    state.counters["quote_median_answer_s"] = soak::median(ms) / 1000.0;
    state.counters["quote_last_answer_s"] = *std::max_element(ms.begin(), ms.end()) / 1000.0;
  }
  for (const auto& [status, seen] : statuses) {
    std::fprintf(stderr, "held quotes: %d answered %d, as %s\n", seen.first, status, seen.second.c_str());
  }
}

// (d) Quotes held on a bridge whose EA beats but sends no price, then option-tools calls.
void option_tools_among_held_quotes(benchmark::State& state) {
  common::raise_descriptor_limit();
  const int held = static_cast<int>(state.range(0));
  testing_support::Mt5Computer computer;
  testing_support::FakeEa ea(computer.roaming_common());
  ea.beat();
  for (auto _ : state) {
    // The bridge finds the EA's folders from these.
    soak::ChildOptions options;
    options.environment = {{"HOME", computer.home().string()}, {"APPDATA", computer.roaming().string()}};
    soak::ChildHost host(OSTREVANE_BINARY, options);
    if (!started(state, host)) continue;
    std::jthread heartbeat([&ea](std::stop_token stop) {
      while (!stop.stop_requested()) {
        ea.beat();
        sleep_unless_stopped(stop, seconds(2));
      }
    });
    const auto start = Clock::now();
    // Past the bridge's 45 s cap on a wait, so the first held quotes' answers are seen.
    const auto end = start + seconds(47);
    CrowdPlan plan;
    plan.clients = held;
    plan.opening = post_text(host.port, "/api/trevane/quote", kQuote, std::string_view(kQuote).size());
    plan.manner = Manner::kAwaitAnswer;
    plan.spacing = milliseconds(5);  // as pages come, not in one burst
    Crowd crowd(host.port, plan);
    while (crowd.first_connections_done() < held && Clock::now() - start < seconds(5)) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    std::this_thread::sleep_for(milliseconds(1000));  // every quote is waiting
    const int early = static_cast<int>(crowd.answers().size());
    // The figure means something only while quotes are held.
    if (early >= held) {
      std::fprintf(stderr, "no quote waited on the bridge\n");
      state.SkipWithError("the quotes did not wait on the bridge");
      ++soak::broken_bounds();
    }
    Calls tools;
    for (int i = 0; i < 5 && host.alive(); ++i) {
      const auto left = std::chrono::duration_cast<seconds>(end - Clock::now()).count();
      if (left < 1) break;
      call_once(host.port, "/api/oa", R"({"tool": "chain", "source": "mock"})", static_cast<int>(left), tools);
      std::this_thread::sleep_for(milliseconds(200));
    }
    while (Clock::now() < end && static_cast<int>(crowd.answers().size()) < held && host.alive()) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    report_calls(state, "option_tools", tools, kOptionToolsBoundMs);
    report_quotes(state, crowd.answers(), early);
    report_host(state, host);
  }
}

// What `calls` of `body` to `path` cost the host, one after another and each read whole, in
// CPU seconds a call.
double cpu_of_one_call(benchmark::State& state, soak::ChildHost& host, const std::string& path, const std::string& body,
                       int calls) {
  Calls alone;
  const double before = host.cpu_seconds();
  for (int i = 0; i < calls && alone.failed == 0; ++i) call_once(host.port, path, body, soak::kCallSeconds, alone);
  const double cpu = (host.cpu_seconds() - before) / static_cast<double>(alone.ms.size());
  report_calls(state, "alone", alone, std::nullopt);
  return cpu;
}

// Until the host's CPU time grows by less than `quiet` over kIdleWindow, within kIdleWithin;
// the seconds it took, or nothing when it never settled.
std::optional<double> await_idle(soak::ChildHost& host, double quiet) {
  const auto start = Clock::now();
  double last = host.cpu_seconds();
  while (Clock::now() - start < kIdleWithin && host.alive()) {
    std::this_thread::sleep_for(kIdleWindow);
    const double now = host.cpu_seconds();
    if (now - last < quiet) return soak::ms_since(start) / 1000.0;
    last = now;
  }
  return std::nullopt;
}

// (e) Whole calls for a day whose clients hang up before most could have had a worker: what
// the crowd costs the host, against what one such call costs alone.
void departed_calls(benchmark::State& state) {
  common::raise_descriptor_limit();
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    soak::ChildHost host(OSTREVANE_BINARY);
    if (!started(state, host)) continue;
    const auto start = Clock::now();
    Calls first;  // makes the day, which stays cached
    call_once(host.port, "/api/quendal/mock_day", kDay, 10, first);
    report_calls(state, "first", first, std::nullopt);
    const double one = cpu_of_one_call(state, host, "/api/quendal/mock_day", kDay, kCallsTimedAlone);
    state.counters["one_call_cpu_ms"] = one * 1000.0;
    // Less than half a call's work, and more than a tick or two of the clock.
    const double quiet = std::max(one / 2, 0.02);
    if (!await_idle(host, quiet)) std::fprintf(stderr, "the host was not idle before the crowd\n");
    const double before = host.cpu_seconds();
    CrowdPlan plan;
    plan.clients = clients;
    plan.opening = post_text(host.port, "/api/quendal/mock_day", kDay, std::string_view(kDay).size());
    plan.manner = Manner::kHangUpTogether;
    plan.hang_up_after = kHangUpAfter;
    int answered = 0;  // with 200 before their clients left
    {
      Crowd crowd(host.port, plan);
      const auto sent = Clock::now();
      while (crowd.gone() < clients && Clock::now() - sent < kGoneWithin) std::this_thread::sleep_for(milliseconds(20));
      state.counters["crowd_connections"] = crowd.connections();
      state.counters["crowd_gone_s"] = soak::ms_since(sent) / 1000.0;
      const auto answers = crowd.answers();
      answered = static_cast<int>(std::count_if(answers.begin(), answers.end(), [](const Answer& a) { return a.status == 200; }));
      state.counters["crowd_answered_200"] = answered;
      state.counters["crowd_answered_other"] = static_cast<double>(answers.size()) - answered;
    }
    const std::optional<double> settled = await_idle(host, quiet);
    const double spent = host.cpu_seconds() - before;
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    state.counters["crowd_cpu_s"] = spent;
    state.counters["idle_after_s"] = settled.value_or(-1.0);
    if (!settled) {
      std::fprintf(stderr, "the host was still busy %lld s after the crowd\n", static_cast<long long>(kIdleWithin.count()));
      ++soak::broken_bounds();
    }
    if (one > 0) {
      const double bound = (answered + kWorkers) * kDepartedCallsMargin;
      state.counters["crowd_calls_bound"] = bound;
      soak::check_at_most(state, "crowd_calls_worth", spent / one, bound);
    } else {
      state.SkipWithError("one call alone took no measurable CPU time");
      ++soak::broken_bounds();
    }
    report_host(state, host);
  }
}

BENCHMARK(announced_bodies)->Name("BM_AnnouncedBodiesNeverSent")->ArgName("clients")->Arg(80)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(unread_replies)->Name("BM_LargeRepliesNeverRead")->ArgName("clients")->Arg(2000)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(descriptors_used_up)->Name("BM_IdleBeyondDescriptors")->ArgName("clients")->Arg(1100)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(option_tools_among_held_quotes)->Name("BM_OptionToolsAmongHeldQuotes")->ArgName("held")->Arg(100)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(departed_calls)->Name("BM_CallsOfClientsGone")->ArgName("clients")->Arg(600)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
