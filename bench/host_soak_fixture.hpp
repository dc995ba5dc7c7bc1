// What the soaks that drive a host process from outside share: the host's memory watched,
// a probe that calls it on fresh connections, and the figures of both.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "soak_fixture.hpp"

namespace soak {

// Past this a scenario ends early: its bound is broken many times over, and the machine is
// shared with other work.
constexpr double kSafetyStopMb = 8192.0;
constexpr std::chrono::milliseconds kProbeEvery{50};
constexpr int kCallSeconds = 5;  // a probe not answered by then has failed

// A POST of `body` whose head announces `length` bytes (the body's own size for a whole one).
inline std::string post_text(int port, std::string_view path, std::string_view body, std::size_t length) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" +
         std::string(body);
}

// Sleeps in short steps until `d` has passed or the stop is asked for.
inline void sleep_unless_stopped(const std::stop_token& stop, std::chrono::steady_clock::duration d) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The times of one kind of call, and how many were not answered 200 within kCallSeconds.
struct Calls {
  std::vector<double> ms;
  int failed = 0;
  std::map<std::string, int> failures;  // how they failed: "answered 503", "no answer (Read)"
};

// One call on a fresh connection.
inline void call_once(int port, const std::string& path, const std::string& body, int seconds_allowed, Calls& into) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(seconds_allowed, 0);
  client.set_read_timeout(seconds_allowed, 0);
  client.set_write_timeout(seconds_allowed, 0);
  const auto t0 = std::chrono::steady_clock::now();
  auto res = client.Post(path, body, "application/json");
  into.ms.push_back(ms_since(t0));
  if (!res || res->status != 200) {
    ++into.failed;
    ++into.failures[res ? "answered " + std::to_string(res->status) : "no answer (" + httplib::to_string(res.error()) + ")"];
  }
}

// What the host holds once it has answered a call and had `settle` to settle: what a first
// call sets up stays for the host's life, so it is not a scenario's.
inline double idle_rss_mb(ChildHost& host, std::chrono::milliseconds settle) {
  Calls warm;
  call_once(host.port, "/api/host/version", "[]", kCallSeconds, warm);
  std::this_thread::sleep_for(settle);
  return host.rss_mb();
}

// A call repeated on a fresh connection, `every` apart, until stopped.
class Probe {
 public:
  Probe(int port, std::string path, std::string body, std::chrono::milliseconds every)
      : thread_([this, port, path = std::move(path), body = std::move(body), every](std::stop_token stop) {
          while (!stop.stop_requested()) {
            Calls one;
            call_once(port, path, body, kCallSeconds, one);
            {
              std::lock_guard lock(mutex_);
              calls_.ms.push_back(one.ms.front());
              calls_.failed += one.failed;
              for (const auto& [how, n] : one.failures) calls_.failures[how] += n;
            }
            sleep_unless_stopped(stop, every);
          }
        }) {}

  // No call starts after this one.
  void ask_stop() { thread_.request_stop(); }
  // Waits for a call under way to end.
  Calls stop() {
    ask_stop();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  Calls calls_;
  std::jthread thread_;
};

// The host's resident set, address space and open descriptors, sampled every 20 ms.
class HostWatch {
 public:
  explicit HostWatch(ChildHost& host)
      : thread_([this, &host](std::stop_token stop) {
          while (!stop.stop_requested()) {
            peak_rss_ = std::max(peak_rss_.load(), host.rss_mb());
            peak_vm_ = std::max(peak_vm_.load(), host.vm_mb());
            peak_descriptors_ = std::max(peak_descriptors_.load(), host.open_descriptors());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  double peak_mb() const { return peak_rss_; }
  double peak_vm_mb() const { return peak_vm_; }
  int peak_descriptors() const { return peak_descriptors_; }

 private:
  std::atomic<double> peak_rss_{0.0};
  std::atomic<double> peak_vm_{0.0};
  std::atomic<int> peak_descriptors_{0};
  std::jthread thread_;
};

// Whether a scenario must end now: the host has died or grown past the safety stop.
inline bool must_stop(ChildHost& host, const HostWatch& watch) { return !host.alive() || watch.peak_mb() >= kSafetyStopMb; }

inline void say_if_safety_stopped(const HostWatch& watch) {
  if (watch.peak_mb() >= kSafetyStopMb) {
    std::fprintf(stderr, "SAFETY STOP: the host reached %.0f MB; the scenario ended early\n", watch.peak_mb());
  }
}

// Holds the load for `d`, or less when the host has died or grown past the safety stop.
inline double hold(ChildHost& host, const HostWatch& watch, std::chrono::steady_clock::duration d) {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < d && !must_stop(host, watch)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  say_if_safety_stopped(watch);
  return ms_since(start) / 1000.0;
}

// The calls' count, median and worst time.
inline void report_times(benchmark::State& state, const std::string& name, const Calls& c, std::optional<double> bound_ms) {
  state.counters[name + "_calls"] = static_cast<double>(c.ms.size());
  state.counters[name + "_median_ms"] = median(c.ms);
  const double worst = c.ms.empty() ? 0.0 : *std::max_element(c.ms.begin(), c.ms.end());
  if (bound_ms) {
    check_at_most(state, (name + "_worst_ms").c_str(), worst, *bound_ms);
  } else {
    state.counters[name + "_worst_ms"] = worst;
  }
}

inline void say_failures(const std::string& name, const Calls& c) {
  for (const auto& [how, n] : c.failures) std::fprintf(stderr, "%s: %d call(s) failed: %s\n", name.c_str(), n, how.c_str());
}

// As report_times, and none may fail.
inline void report_calls(benchmark::State& state, const std::string& name, const Calls& c, std::optional<double> bound_ms) {
  report_times(state, name, c, bound_ms);
  check_at_most(state, (name + "_failed").c_str(), c.failed, 0);
  say_failures(name, c);
}

// A host that died is a figure too.
inline void report_host(benchmark::State& state, ChildHost& host) {
  const bool alive = host.alive();
  state.counters["host_alive"] = alive ? 1 : 0;
  if (!alive) std::fprintf(stderr, "HOST DIED: %s\n", host.end_text().c_str());
  check_at_most(state, "host_died", alive ? 0 : 1, 0);
}

inline bool started(benchmark::State& state, ChildHost& host) {
  if (host.port > 0) return true;
  std::fprintf(stderr, "HOST DID NOT START: %s\n", host.end_text().c_str());
  state.SkipWithError("the host did not start");
  ++broken_bounds();
  return false;
}

}  // namespace soak
