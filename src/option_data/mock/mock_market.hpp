// The synthetic option market MOCK: a deterministic chain source used only when a request
// names the source "mock", every snapshot labelled MOCK. Each random value comes from a
// generator seeded from a text key, so the same symbol, day and minute give the same chain
// in every run and on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

namespace quendal {

// One symbol's description.
struct MockSpec {
  double base = 0.0;  // level on ANCHOR
  double step = 0.0;  // strike spacing
  std::int64_t lot = 0;
  std::string cycle;  // "weekly-tue", "weekly-thu" or "monthly"
  double scale = 0.0;  // open-interest size factor
  double iv = 0.0;     // base implied volatility
  std::int64_t each = 0;  // strikes on each side of the centre
  std::string exchange;   // "NSE" or "BSE"
};
common::Json to_json(const MockSpec& spec);

// One planted large trade.
struct MockPrint {
  int side = 0;  // 0 calls, 1 puts
  std::int64_t index = 0;   // strike index
  std::int64_t minute = 0;  // session minute
  double size = 0.0;
  int direction = 1;  // +1 bought at the ask, -1 sold at the bid
};

// Everything of one symbol, expiry and day that does not change from minute to minute.
struct MockDaySetup {
  std::string symbol, expiry, day;
  MockSpec sp;
  std::vector<double> path;  // level at each session minute
  double open = 0.0;
  double prevClose = 0.0;
  std::vector<MockPrint> prints;
  bool has_prints = true;  // a setup without prints counts as none
  Column strikes;
  std::array<Column, 2> prof, noise, prevPx;  // [0] calls, [1] puts
  double ivDay = 0.0;
  std::vector<std::string> expiries;
  std::vector<std::int64_t> minutes;
};
common::Json to_json(const MockDaySetup& setup);

using SetupPtr = std::shared_ptr<const MockDaySetup>;
using DayPtr = std::shared_ptr<const MinuteSeries>;

class MockMarket {
 public:
  static constexpr std::string_view ANCHOR = "2025-01-01";

  struct SpecRow {
    std::string_view symbol;
    double base, step;
    std::int64_t lot;
    std::string_view cycle;
    double scale, iv;
  };
  static const std::array<SpecRow, 6> SPECS;

  MockMarket() = default;
  MockMarket(const MockMarket&) = delete;
  MockMarket& operator=(const MockMarket&) = delete;

  MockSpec spec(std::string_view symbol) const;
  double level(std::string_view symbol, std::string_view day);
  std::vector<std::string> expiries(std::string_view symbol, std::string_view day) const;

  // Every minute of the day, oldest first, or an empty list; the cached list itself.
  DayPtr day(const std::string& symbol, const std::string& expiry, const std::string& day);
  // The minute that `ts` shows; DataError when the expiry has expired by then.
  SnapshotPtr chain(const std::string& symbol, const std::string& expiry, double ts);
  // Daily closes {"time", "close"} and daily ATM IV {"day", "atmIv"}, oldest first.
  common::Json closes(std::string_view symbol, std::int64_t days = 420);
  common::Json daily_iv(std::string_view symbol, std::int64_t days = 400);

  SetupPtr _setup(const std::string& symbol, const std::string& expiry, const std::string& day);
  double _atm_iv(std::string_view symbol, std::string_view day) const;
  static double _smile(double atm_iv, double K, double F, double T);
  SnapshotPtr _minute(const MockDaySetup& setup, std::int64_t m) const;

 private:
  using Walk = std::shared_ptr<const std::vector<double>>;
  using DayKey = std::tuple<std::string, std::string, std::string>;

  Walk _walk(std::string_view symbol);

  std::mutex walks_mutex_;
  std::unordered_map<std::string, Walk> _walks;

  std::recursive_mutex lock;
  // Least recently used days: the list holds keys, newest at the back.
  std::list<DayKey> days_order_;
  std::map<DayKey, std::pair<DayPtr, std::list<DayKey>::iterator>> _days;
  // Setups, first in first out.
  std::list<DayKey> setups_order_;
  std::map<DayKey, SetupPtr> _setups;
};

// The system's one synthetic market, built on first use.
MockMarket& MOCK();

}  // namespace quendal

namespace common {
class Registry;
}

namespace quendal {

// The host entries quendal.mock_*.
void add_mock_entries(common::Registry& r);

}  // namespace quendal
