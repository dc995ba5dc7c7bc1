// The candle data set of the evolution workbench: the host's candles as aligned arrays on
// the market clock, with minute, day, session ids and the entry and force-exit masks.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/value/json.hpp"
#include "evolution/data/cache.hpp"
#include "evolution/data/series.hpp"

namespace marnix {

// A candle record is a usable bar: finite open, high, low and close (numbers or numeric
// text), high >= low, low > 0 and a time above 0. Never throws.
bool _bar_ok(const common::Json& b);

class Data {
 public:
  // Keeps the valid bars of `bars` (a list of candle records), one per whole second of
  // "time" (the last valid bar of a time wins), oldest first. ValueError when `bars` is no
  // list, when a kept bar's time or volume cannot be read, or when `tf` is no whole number
  // of seconds.
  Data(const common::Json& bars, std::string segment, const common::Json& tf);

  const std::vector<std::int64_t>& t() const { return t_; }
  const std::vector<double>& o() const { return o_; }
  const std::vector<double>& h() const { return h_; }
  const std::vector<double>& l() const { return l_; }
  const std::vector<double>& c() const { return c_; }
  const std::vector<double>& v() const { return v_; }
  std::size_t n() const { return t_.size(); }
  const std::string& segment() const { return segment_; }
  std::int64_t tf() const { return tf_; }
  bool intraday() const { return intraday_; }
  bool has_volume() const { return has_volume_; }
  // Minute of the day (0..1439) and day number of each bar's start on the market clock.
  const std::vector<std::int64_t>& minute() const { return minute_; }
  const std::vector<std::int64_t>& day() const { return day_; }
  const std::vector<std::int64_t>& session() const { return session_; }
  // A signal on closed bar i may be entered at the open of bar i + 1.
  const Mask& entry_ok() const { return entry_ok_; }
  // An open trade is closed at the close of bar j.
  const Mask& force_exit() const { return force_exit_; }

  // The cached series. Each is computed on its first request and stored under a key made
  // of its name and its arguments' text; later requests share the stored object. The cache
  // belongs to the thread that uses the data set: it takes no lock. A computation that
  // fails stores nothing.
  template <class T, class Calc>
  std::shared_ptr<const T> get(const std::string& key, Calc&& calc) const {
    auto it = cache_.find(key);
    if (it == cache_.end()) {
      auto made = std::make_shared<const T>(calc());
      it = cache_.emplace(key, std::move(made)).first;
    }
    return std::get<std::shared_ptr<const T>>(it->second);
  }
  bool cached(const std::string& key) const { return cache_.count(key) != 0; }
  std::size_t cache_size() const { return cache_.size(); }
  // The bytes the cached arrays hold.
  std::size_t cache_bytes() const;

  // Open, high, low, close, ATR(14) and the force-exit flags for the trade loop.
  std::shared_ptr<const BarLists> lists() const;
  // EMA of the closes, factor 2 / (n + 1).
  Series ema(SeriesArg n) const;
  // Mean volume of the last n bars, the bar included.
  Series sma_v(SeriesArg n) const;
  // Wilder's average true range. ValueError on a data set without bars.
  Series atr(SeriesArg n = 14) const;
  // Wilder's RSI of the closes, 0 to 100. ValueError on a data set without bars.
  Series rsi(SeriesArg n) const;
  // Highest high / lowest low of the n bars before each bar; NaN before n bars.
  Series hh(SeriesArg n) const;
  Series ll(SeriesArg n) const;
  // Lowest low / highest high of the last n bars, the bar included.
  Series lowest(SeriesArg n) const;
  Series highest(SeriesArg n) const;
  // MACD line (ema(f) - ema(s)) and its signal line.
  std::shared_ptr<const SeriesPair> macd(SeriesArg f, SeriesArg s, SeriesArg g) const;
  // Bollinger bands of n closes and the width's percentile among the 100 bars before.
  std::shared_ptr<const BandsRank> bbwidth_rank(SeriesArg n) const;
  // Supertrend direction with ATR(p) and band multiplier m. ValueError without bars.
  Directions supertrend(SeriesArg p, SeriesArg m) const;
  // Renko direction of the closes with brick size `box`, two bricks to turn; keyed by the
  // box to 6 significant digits. ValueError without bars or for a box not above 0.
  Directions renko(double box) const;
  // The session VWAP of the typical price.
  Series vwap() const;
  // High and low of each session's first k bars, from its k-th bar on.
  std::shared_ptr<const SeriesPair> opening_range(SeriesArg k) const;

 private:
  void read_bars(const common::Json& bars);
  void set_clock();
  std::vector<std::int64_t> _sessions() const;
  void _session_rules();

  std::vector<std::int64_t> t_;
  std::vector<double> o_, h_, l_, c_, v_;
  std::string segment_;
  std::int64_t tf_ = 0;
  bool intraday_ = false;
  bool has_volume_ = false;
  std::vector<std::int64_t> minute_, day_, session_;
  Mask entry_ok_, force_exit_;
  mutable std::unordered_map<std::string, CacheValue> cache_;
};

// The data set of a host argument {"bars": [candles], "segment": text, "tf": seconds}.
Data data_from_record(const common::Json& record);

// A mask as a list of true / false.
common::Json mask_json(const Mask& m);

// The attributes of a data set as a record, in their order (the cache left out).
common::Json data_record(const Data& d);

}  // namespace marnix
