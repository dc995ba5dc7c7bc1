// Soak: a well-formed request among many slow or idle connections. Slow clients send their
// request a byte at a time (and connect again when the host cuts them off); idle ones connect
// and send nothing. A normal call on a fresh connection must still be answered within
// 100 ms, whatever their number. Exits 1 when the bound is broken.
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "served_host_fixture.hpp"
#include "soak_fixture.hpp"
#include "testing/raw_socket.hpp"

namespace {

using bench_fixture::served;
using Clock = std::chrono::steady_clock;

constexpr double kBoundMs = 100.0;
const std::string kTrickled = "POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n[]";

enum class Manner { kSlow, kIdle };

// `n` connections that trickle a request one byte every 20 ms, or say nothing.
class Crowd {
 public:
  Crowd(int port, int n, Manner manner) : port_(port), manner_(manner) {
    for (int i = 0; i < n; ++i) clients_.push_back(std::make_unique<Client>(port));
    if (manner_ == Manner::kSlow) thread_ = std::jthread([this](std::stop_token stop) { trickle(stop); });
  }

 private:
  struct Client {
    explicit Client(int port) : socket(std::make_unique<testing_support::RawSocket>(port)) {}
    std::unique_ptr<testing_support::RawSocket> socket;
    std::size_t sent = 0;
  };

  void trickle(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      for (auto& c : clients_) {
        if (!c->socket->send(kTrickled.substr(c->sent % kTrickled.size(), 1), testing_support::Sending::kWithoutWaiting)) {
          c->socket = std::make_unique<testing_support::RawSocket>(port_);  // cut off: come back
          c->sent = 0;
          continue;
        }
        ++c->sent;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  int port_;
  Manner manner_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::jthread thread_;
};

void normal_calls_among(benchmark::State& state, Manner manner) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Crowd crowd(served().port, n, manner);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every crowd member is in
    std::vector<double> delays;
    const auto start = Clock::now();
    bool failed = false;
    while (delays.size() < 40 && (delays.size() < 3 || soak::ms_since(start) < 4000)) {
      httplib::Client client("127.0.0.1", served().port);
      client.set_read_timeout(60, 0);
      const auto t0 = Clock::now();
      auto res = client.Post("/api/host/version", "[]", "application/json");
      delays.push_back(soak::ms_since(t0));
      if (!res || res->status != 200) failed = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    state.SetIterationTime(soak::ms_since(start) / 1000.0);
    if (failed) state.SkipWithError("a normal call was not answered 200");
    state.counters["calls"] = static_cast<double>(delays.size());
    state.counters["median_ms"] = soak::median(delays);
    soak::check_at_most(state, "worst_ms", *std::max_element(delays.begin(), delays.end()), kBoundMs);
  }
}

void BM_NormalCallAmongSlowClients(benchmark::State& s) { normal_calls_among(s, Manner::kSlow); }
void BM_NormalCallAmongIdleClients(benchmark::State& s) { normal_calls_among(s, Manner::kIdle); }
BENCHMARK(BM_NormalCallAmongSlowClients)->Arg(70)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalCallAmongIdleClients)->Arg(200)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

OSTREVANE_SOAK_MAIN()
