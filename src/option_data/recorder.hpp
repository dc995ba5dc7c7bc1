// The background minute recorder: one reading per configured chain and session minute on a
// fixed second schedule. The object is made idle; the host starts it with the application.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"

namespace quendal {

class Recorder {
 public:
  // The thread's documented name.
  static constexpr const char* NAME = "varnholt-recorder";

  // Not started; reads no clock, file or network.
  Recorder() = default;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  const char* name() const { return NAME; }
  // The thread never keeps the process alive.
  bool daemon() const { return true; }
  bool alive() const;
  std::string state() const;
  common::Json plan() const;

 private:
  mutable std::mutex mutex_;
  std::string state_ = "Starting";
  std::map<std::string, double> last_;         // per job name
  std::map<std::string, std::string> errors_;  // each job's last failure text
  double last_market_ = 0.0;                   // 0.0: never started
  double last_oicross_ = 0.0;
  bool oicross_busy_ = false;
  std::string pruned_;                         // IST day of the last pruning; "" not yet
  common::Json plan_ = common::Json::array();  // the reading schedule
  std::jthread thread_;
};

// The data layer's one recorder, made on first use and never started here.
Recorder& RECORDER();

}  // namespace quendal
