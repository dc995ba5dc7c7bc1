// How the served host ends: on SIGTERM or SIGINT accepting stops, requests under way are
// answered within the grace, the store is closed and the process exits 0; a second signal ends
// it at once. The front end's graceful stop is driven in this process over loopback sockets;
// the signals go to the real `ostrevane serve` in a process of its own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "common/json/json_text.hpp"
#include "host/front/front.hpp"
#include "host/front_fixture.hpp"  // Gate, request
#include "testing/data_dir.hpp"
#include "testing/http_server.hpp"
#include "testing/raw_socket.hpp"
#include "testing/waiting.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using testing_support::RawSocket;
using testing_support::request;
using testing_support::wait_until;

// Whether a new connection goes unserved now: refused, or closed with no reply. A probe that
// is served asks to be closed after its reply, so a served one ends at once too.
bool new_connection_unserved(int port, const std::string& path) {
  RawSocket s(port, testing_support::Connecting{0, 5000ms});
  if (!s.connected()) return true;
  if (!s.send(request(path, "[]", "Connection: close\r\n"))) return true;
  bool closed = false;
  const std::string reply = s.read_until_closed(10.0, &closed);
  return closed && reply.empty();
}

// ---- The front end

// A front served on a thread of the test's own, which tells when run() has returned: /held
// waits at a gate on its worker, /size answers the body's size.
class StoppingFront {
 public:
  explicit StoppingFront(host::ServerLimits limits = {})
      : front_(limits, [this](const host::RequestHead& head) { return decide(head); }), port_(front_.bind(0)) {
    thread_ = std::thread([this] {
      front_.run();
      ended_ = true;
    });
  }
  ~StoppingFront() {
    gate_.open();
    front_.stop();
    thread_.join();
  }
  StoppingFront(const StoppingFront&) = delete;
  StoppingFront& operator=(const StoppingFront&) = delete;

  host::Front& front() { return front_; }
  int port() const { return port_; }
  testing_support::Gate& gate() { return gate_; }
  bool ended() const { return ended_.load(); }
  int sized() const { return sized_.load(); }  // calls of /size that ran

 private:
  host::Decision decide(const host::RequestHead& head) {
    if (head.path == "/held") {
      return host::Accepted{host::Waits::kNothingOutside, [this](std::string) {
                              gate_.pass();
                              return host::Reply{200, "held"};
                            }};
    }
    if (head.path == "/size") {
      return host::Accepted{host::Waits::kNothingOutside, [this](std::string body) {
                              ++sized_;
                              return host::Reply{200, std::to_string(body.size())};
                            }};
    }
    return host::error_reply(404, "nothing");
  }

  testing_support::Gate gate_;
  host::Front front_;
  int port_;
  std::atomic<bool> ended_{false};
  std::atomic<int> sized_{0};
  std::thread thread_;
};

// A request under way when the stop comes is answered, and its connection closed after;
// meanwhile new connections go unserved, and the loop ends once the answer is out.
TEST(FrontStopping, RequestsUnderWayAreAnsweredThenTheLoopEnds) {
  enum class UnderWay { kCallRuns, kHeadArrives };
  struct Case {
    const char* what;
    UnderWay under_way;
    const char* path;
    const char* body_wanted;
  } cases[] = {
      {"a call held on its worker", UnderWay::kCallRuns, "/held", "held"},
      {"a head half arrived", UnderWay::kHeadArrives, "/size", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoppingFront serving;
    ASSERT_GT(serving.port(), 0);
    RawSocket client(serving.port());
    const std::string text = request(c.path, "abc");
    const std::size_t first = c.under_way == UnderWay::kHeadArrives ? 20 : text.size();
    ASSERT_TRUE(client.send(text.substr(0, first)));
    if (c.under_way == UnderWay::kCallRuns) {
      ASSERT_TRUE(wait_until([&] { return serving.gate().waiting() == 1; }));
    } else {
      ASSERT_TRUE(wait_until([&] { return serving.front().held().heads > 0; }));
    }

    serving.front().stop(host::Stopping::kLetCallsEnd, 60s);
    ASSERT_TRUE(wait_until([&] { return new_connection_unserved(serving.port(), "/size"); }));
    EXPECT_FALSE(serving.ended()) << "the loop ended with a request under way";

    if (c.under_way == UnderWay::kCallRuns) {
      serving.gate().open();
    } else {
      ASSERT_TRUE(client.send(text.substr(first)));
    }
    std::string reply;
    ASSERT_TRUE(client.read_reply(20.0, &reply)) << reply;
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply;
    EXPECT_EQ(reply.substr(reply.size() - std::strlen(c.body_wanted)), c.body_wanted) << reply;
    EXPECT_TRUE(wait_until([&] { return serving.ended(); }));
  }
}

// With nothing under way the loop ends at once: a kept-open connection that idles (here for a
// minute) holds it no more than the grace does.
TEST(FrontStopping, NothingUnderWayEndsTheLoopAtOnce) {
  host::ServerLimits limits;
  limits.idle_seconds = 60;
  StoppingFront serving(limits);
  ASSERT_GT(serving.port(), 0);
  RawSocket kept(serving.port());
  ASSERT_TRUE(kept.send(request("/size", "abcd")));
  std::string reply;
  ASSERT_TRUE(kept.read_reply(20.0, &reply)) << reply;
  EXPECT_NE(reply.find("Connection: keep-alive\r\n"), std::string::npos) << reply;
  serving.front().stop(host::Stopping::kLetCallsEnd, 60s);
  EXPECT_TRUE(wait_until([&] { return serving.ended(); }, 20s));
}

// A call that outlasts the grace does not hold the loop past it.
TEST(FrontStopping, TheGraceBoundsTheWait) {
  StoppingFront serving;
  ASSERT_GT(serving.port(), 0);
  RawSocket client(serving.port());
  ASSERT_TRUE(client.send(request("/held", "")));
  ASSERT_TRUE(wait_until([&] { return serving.gate().waiting() == 1; }));
  serving.front().stop(host::Stopping::kLetCallsEnd, 200ms);
  EXPECT_TRUE(wait_until([&] { return serving.ended(); }, 20s));
  EXPECT_GT(serving.front().held().budget, 0u) << "the call was to run on, held at the gate";
}

// Once the stop has decided, after the grace, no worker takes a call still queued: the one
// that ends the call it ran goes no further, so the exit waits for no call it did not count.
TEST(FrontStopping, NoQueuedCallIsTakenOnceTheStopHasDecided) {
  host::ServerLimits limits;
  limits.workers = 1;
  StoppingFront serving(limits);
  ASSERT_GT(serving.port(), 0);
  RawSocket held(serving.port()), queued(serving.port());
  ASSERT_TRUE(held.send(request("/held", "")));
  ASSERT_TRUE(wait_until([&] { return serving.gate().waiting() == 1; }));
  const std::size_t one_call = serving.front().held().budget;
  ASSERT_TRUE(queued.send(request("/size", "abc")));
  ASSERT_TRUE(wait_until([&] { return serving.front().held().budget > one_call; })) << "the second call is charged";
  serving.front().stop(host::Stopping::kLetCallsEnd, 200ms);
  ASSERT_TRUE(wait_until([&] { return serving.ended(); }, 20s));
  serving.front().close_workers();
  serving.gate().open();
  std::this_thread::sleep_for(300ms);  // a worker that took it would have run it by now
  EXPECT_EQ(serving.sized(), 0) << "a queued call ran after the stop had decided";
}

// Replies that end while the host stops close their connections and end their requests, and
// the loop ends: the stop comes amid a stream of small calls on kept connections.
TEST(FrontStopping, AStreamOfSmallCallsEndsWithTheStop) {
  StoppingFront serving;
  ASSERT_GT(serving.port(), 0);
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      while (!done) {
        RawSocket s(serving.port(), testing_support::Connecting{0, 1000ms});
        std::string reply;
        while (!done && s.connected() && s.send(request("/size", "[1]")) && s.read_reply(5.0, &reply)) {
          ++answered;
          reply.clear();
        }
        if (!done) std::this_thread::sleep_for(1ms);
      }
    });
  }
  EXPECT_TRUE(wait_until([&] { return answered >= 400; }, 20s));
  serving.front().stop(host::Stopping::kLetCallsEnd, 60s);
  EXPECT_TRUE(wait_until([&] { return serving.ended(); }, 20s));
  done = true;
  for (auto& c : clients) c.join();
}

// ---- The real host and its signals

// A served host in a process of its own, as `make run` starts it, on a free port; killed,
// when it still runs, as the object goes.
class HostProcess {
 public:
  HostProcess(const std::filesystem::path& data_dir, const std::string& futures_url) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = {OSTREVANE_BINARY, "serve", "--port", "0", "--data-dir", data_dir.string()};
    std::vector<std::string> env = {"OSTREVANE_BINANCE_FUTURES_URL=" + futures_url};
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "OSTREVANE_", 10) != 0) env.emplace_back(*e);
    }
    std::vector<char*> argv, envp;
    for (auto& w : words) argv.push_back(w.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The two signals act by default in the host, whatever this process was started with.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, both;
    sigemptyset(&none);
    sigemptyset(&both);
    sigaddset(&both, SIGTERM);
    sigaddset(&both, SIGINT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &both);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (pid_ > 0) port_ = read_port();
  }

  ~HostProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // The port it serves on, once it said so; 0 when it did not.
  int port() const { return port_; }
  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }
  // Its wait status once it has ended, within `within`; none while it runs.
  std::optional<int> ended(std::chrono::milliseconds within) {
    if (pid_ <= 0) return std::nullopt;
    wait_until(
        [&] {
          int status = 0;
          if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
          return status_.has_value();
        },
        within);
    return status_;
  }

 private:
  // The port of its first line, "Serving on http://127.0.0.1:PORT".
  int read_port() {
    std::string line;
    const bool said = wait_until(
        [&] {
          pollfd p{out_, POLLIN, 0};
          if (::poll(&p, 1, 10) <= 0) return false;
          char c = 0;
          if (::read(out_, &c, 1) != 1) return true;  // it ended first
          line += c;
          return c == '\n';
        },
        60s);
    const std::string prefix = "Serving on http://127.0.0.1:";
    if (!said || line.rfind(prefix, 0) != 0) return 0;
    return std::stoi(line.substr(prefix.size()));
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::optional<int> status_;
};

// How the host is let end after its first signal.
enum class Then {
  kCallEnds,       // the call in flight is answered
  kSecondSignal,   // the same signal again, while the call still runs
  kGraceRunsOut,   // the call runs on past the grace
};

const char* const kMarks = R"([{"symbol":"BTCUSDT","markPrice":"100.1"}])";

// One host with a call in flight: the exchange it asks holds its answer at a gate. Whatever
// the round ends in, the gate opens and the host goes before the call's client is waited for.
struct Round {
  Round() {
    futures.reply("/fapi/v1/fundingInfo", testing_support::json_reply("[]"));
    futures.on("/fapi/v1/premiumIndex", [this](const testing_support::Received&) {
      gate.pass();
      return testing_support::json_reply(kMarks);
    });
    host.emplace(dir.path(), futures.base_url());
  }
  ~Round() {
    gate.open();
    host.reset();
    if (held.valid()) held.wait();
  }

  testing_support::TempFolder dir{"signal-test"};
  testing_support::Gate gate;
  testing_support::HttpServer futures;
  std::optional<HostProcess> host;
  std::future<httplib::Result> held;
};

httplib::Result post(int port, const std::string& path, const std::string& body) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120, 0);
  return client.Post(path, body, "application/json");
}

std::optional<std::filesystem::path> store_in(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().filename() == "varnholt.sqlite") return entry.path();
  }
  return std::nullopt;
}

std::string suffixed(const std::filesystem::path& p, const char* suffix) { return p.string() + suffix; }

std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

TEST(HostSignals, EndTheServedHostCleanly) {
  struct Case {
    const char* what;
    int signal;
    Then then;
  } cases[] = {
      {"SIGTERM, the call ends", SIGTERM, Then::kCallEnds},
      {"SIGINT, the call ends", SIGINT, Then::kCallEnds},
      {"SIGTERM twice", SIGTERM, Then::kSecondSignal},
      {"SIGINT twice", SIGINT, Then::kSecondSignal},
      {"SIGTERM, the call outlasts the grace", SIGTERM, Then::kGraceRunsOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Round round;
    const int port = round.host->port();
    ASSERT_GT(port, 0) << "the host did not say where it serves";

    // The store opens on a write, in WAL mode: its log lies beside it while the host runs.
    const auto put =
        post(port, "/api/quendal/store_put_daily", R"(["NIFTY", "2025-01-10", 0.15, 23500.0, 1.1, 23400.0])");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 200) << put->body;
    const std::optional<std::filesystem::path> store = store_in(round.dir.path());
    ASSERT_TRUE(store);
    EXPECT_TRUE(std::filesystem::exists(suffixed(*store, "-wal")));
    // An answer from the exchange first, so the held call's own wait is the exchange's long one.
    const auto warm = post(port, "/api/zephrin/binance_intervals", "[]");
    ASSERT_TRUE(warm);
    ASSERT_EQ(warm->status, 200) << warm->body;

    round.held = std::async(std::launch::async, [port] { return post(port, "/api/zephrin/premium_index", "[]"); });
    ASSERT_TRUE(wait_until([&] { return round.gate.waiting() == 1; }));
    round.host->signal(c.signal);
    ASSERT_TRUE(wait_until([&] { return new_connection_unserved(port, "/api/host/version"); }));
    ASSERT_FALSE(round.host->ended(0ms)) << "the host ended with a call in flight";

    if (c.then == Then::kSecondSignal) {
      round.host->signal(c.signal);
      const std::optional<int> status = round.host->ended(20s);
      ASSERT_TRUE(status) << "a second signal left the host running";
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << "wait status " << *status;
      EXPECT_FALSE(round.held.get()) << "the call answered though the host was ended at once";
      continue;
    }
    if (c.then == Then::kCallEnds) round.gate.open();
    const std::optional<int> status = round.host->ended(30s);
    ASSERT_TRUE(status) << "the host still runs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    const httplib::Result held = round.held.get();
    if (c.then == Then::kGraceRunsOut) {
      EXPECT_FALSE(held) << "the call answered though the exchange never did";
      continue;
    }
    ASSERT_TRUE(held) << "the call in flight was cut";
    EXPECT_EQ(held->status, 200) << held->body;
    EXPECT_EQ(common::parse(held->body), common::parse(kMarks));
    EXPECT_EQ(held->get_header_value("Connection"), "close");
    // The store was closed: SQLite took its log back into it and removed both files, and
    // what was written is there for the next host.
    EXPECT_FALSE(std::filesystem::exists(suffixed(*store, "-wal")));
    EXPECT_FALSE(std::filesystem::exists(suffixed(*store, "-shm")));
    const std::string daily = command_output(std::string(OSTREVANE_BINARY) + " call quendal.store_daily '[\"NIFTY\"]'" +
                                             " --data-dir " + round.dir.path().string());
    EXPECT_EQ(common::parse(daily),
              common::parse(R"([{"day": "2025-01-10", "atmIv": 0.15, "close": 23500.0, "pcr": 1.1, "maxPain": 23400.0}])"))
        << daily;
  }
}

}  // namespace
