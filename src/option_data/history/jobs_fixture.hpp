// Canned Dhan history for the job tests: a master of NIFTY strikes 24000 to 25000, one
// underlying candle a minute and a chart reply with a few rows per contract.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "option_data/recorder/recorder_fixture.hpp"
#include "testing/waiting.hpp"

namespace quendal::fixtures {

inline common::Json history_master() {
  common::Json strikes = common::Json::object();
  for (int k = 24000; k <= 25000; k += 50) {
    strikes[std::to_string(k)] = {{"CE", "c" + std::to_string(k)}, {"PE", "p" + std::to_string(k)}};
  }
  return {{"NIFTY",
           {{"lot", 75}, {"exchange", "NSE"}, {"segment", "NSE_FNO"}, {"instrument", "OPTIDX"},
            {"expiries", {{"2025-01-09", strikes}, {"2025-01-16", strikes}}}}}};
}

inline common::Json minute_candles(double open) {
  common::Json out = common::Json::array();
  for (int i = 0; i < 375; ++i) {
    out.push_back({{"time", open + 60 * i}, {"open", 24100.0}, {"high", 24110.0}, {"low", 24090.0}, {"close", 24100.0}});
  }
  return out;
}

inline common::Json chart_rows(double open) {
  common::Json ts = common::Json::array(), close = common::Json::array(), oi = common::Json::array();
  for (int i = 0; i < 375; i += 5) {
    ts.push_back(open + 60 * i);
    close.push_back(100.0 + i);
    oi.push_back(75 * (10 + i));
  }
  return {{"timestamp", ts}, {"close", close}, {"volume", common::Json::array()}, {"open_interest", oi}};
}

// Sets the broker up for a rebuild; `hold` keeps every chart request waiting while true.
inline void can_history(ScriptedBroker& b, std::atomic<bool>& hold) {
  b.master = history_master();
  b.candles = minute_candles(OPEN);
  b.chart = [&hold](const common::Json&) {
    testing_support::wait_until([&hold] { return !hold.load(); });
    return chart_rows(OPEN);
  };
}

}  // namespace quendal::fixtures
