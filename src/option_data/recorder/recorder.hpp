// The background minute recorder: one reading per configured chain and session minute on a
// fixed second schedule, the daily prune and the two market-wide jobs. The object is made
// idle; the host starts it with the application.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "common/value/json.hpp"
#include "option_data/recorder/record_schedule.hpp"
#include "option_data/store/settings.hpp"

namespace quendal {

class Recorder {
 public:
  // The thread's documented name.
  static constexpr const char* NAME = "varnholt-recorder";
  static constexpr const char* MARKET_JOB = "NSE market";
  static constexpr const char* OICROSS_JOB = "OI Crossover";

  // Not started; reads no clock, file or network.
  Recorder() = default;
  // Stops the loop and the market-wide jobs at their next wait and joins them.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The text that names a chain job in `last`, `errors` and the status reply.
  static std::string job_name(const std::string& symbol, std::int64_t slot);
  // When the next plan entry not yet attempted falls due (up to 2 s in the past), or none.
  std::optional<double> next_due(double now) const;

  // Starts the recorder thread; a second call does nothing.
  void start();
  // Stops the loop between writes and joins it and any job it started; start() may follow.
  void stop();
  // The thread's body: a 20 s wait, the master warm-up, then passes until stopped.
  void run(std::stop_token stop);
  // One pass: prune, market-wide jobs, and the chain readings due now.
  void tick(std::stop_token stop = {});
  // Starts an OI Crossover job when none runs, the spacing allows and the market is open.
  bool oicross_now(double now, bool force = false);
  // {"state", "last", "errors"}, copies.
  common::Json status() const;
  // How long the loop sleeps after a pass ending at `now`.
  double pause_after(double now) const;

  const char* name() const { return NAME; }
  // The thread never keeps the process alive.
  bool daemon() const { return true; }
  bool alive() const;
  std::string state() const;
  common::Json plan() const;
  std::shared_ptr<const Plan> current_plan() const;
  bool oicross_busy() const { return oicross_busy_.load(); }
  bool market_busy() const { return market_busy_.load(); }

 private:
  void prune_daily(const LoadedSettings& loaded, double now);
  void start_market(const common::Json& cfg, double now);
  void read_entries(const Plan& plan, std::int64_t minute, bool dhan, std::stop_token stop);
  void read_one(const PlanEntry& e, bool dhan);
  void market(double at);
  void sweep(double at);
  bool launch(std::jthread& slot, const char* thread_name, const char* job, std::atomic<bool>& busy,
              void (Recorder::*body)(double), double at);

  void set_state(std::string text);
  void set_error(const std::string& key, const std::string& text);
  void clear_error(const std::string& key);
  std::optional<std::int64_t> last_of(const std::string& name) const;

  mutable std::mutex mutex_;  // state_, last_, errors_, plan_, last_oicross_
  std::string state_ = "Starting";
  common::Json last_ = common::Json::object();    // job name -> minute of the last attempt
  common::Json errors_ = common::Json::object();  // job name or job key -> last failure text
  double last_market_ = 0.0;                      // 0.0: never started
  double last_oicross_ = 0.0;
  std::atomic<bool> oicross_busy_{false};
  std::atomic<bool> market_busy_{false};
  std::string pruned_;  // IST day of the last prune; "" not yet
  std::shared_ptr<const Plan> plan_ = std::make_shared<const Plan>();
  mutable std::mutex threads_mutex_;  // the thread slots below
  std::jthread market_thread_, oicross_thread_;
  std::jthread thread_;  // last, so the loop stops before the jobs' slots go
};

// The data layer's one recorder, made on first use and never started here.
Recorder& RECORDER();

}  // namespace quendal
