// A scripted candle fetch for the screener service's tests: it records each call, can hold
// calls until released, and answers with a random walk per symbol unless told otherwise.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/time/clock.hpp"
#include "screener/service/service.hpp"
#include "screener/scan/test_scans.hpp"

namespace screener::test_fetch {

struct Call {
  std::string key;
  std::string interval;
  int bars = 0;
  double started = 0;
  std::string thread;
};

// (spec, interval, bars) -> candles, or throws.
using Answer = std::function<Json(const SymbolSpec&, const std::string&, int)>;

class FakeFetch {
 public:
  // A walk of `bars` candles seeded by the key, so each symbol has its own.
  static Json walk_for(const SymbolSpec& spec, int bars) {
    return test_scans::walk(bars, static_cast<std::int64_t>(std::hash<std::string>{}(spec.key) % 100000));
  }

  Fetch fetch() {
    return [this](const SymbolSpec& spec, const std::string& interval, int bars, const Json&) {
      return call(spec, interval, bars);
    };
  }

  // Answers for one key ("BINANCE:AUSDT"), or for every key not named.
  void answer(const std::string& key, Answer a) {
    std::lock_guard g(m_);
    answers_[key] = std::move(a);
  }
  void hold() {
    std::lock_guard g(m_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard g(m_);
      held_ = false;
    }
    cv_.notify_all();
  }
  std::vector<Call> calls() const {
    std::lock_guard g(m_);
    return calls_;
  }
  std::size_t count() const { return calls().size(); }
  int running() const {
    std::lock_guard g(m_);
    return running_;
  }
  int most() const {
    std::lock_guard g(m_);
    return most_;
  }

 private:
  Json call(const SymbolSpec& spec, const std::string& interval, int bars) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    Answer a;
    {
      std::unique_lock g(m_);
      calls_.push_back({spec.key, interval, bars, common::now(), name});
      ++running_;
      most_ = std::max(most_, running_);
      cv_.wait_for(g, std::chrono::seconds(20), [this] { return !held_; });
      --running_;
      const auto it = answers_.find(spec.key);
      if (it != answers_.end()) a = it->second;
      else if (const auto any = answers_.find(""); any != answers_.end()) a = any->second;
    }
    return a ? a(spec, interval, bars) : walk_for(spec, bars);
  }

  mutable std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  std::map<std::string, Answer> answers_;
  std::vector<Call> calls_;
  int running_ = 0;
  int most_ = 0;
};

}  // namespace screener::test_fetch
