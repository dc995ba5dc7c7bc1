// The candle data set of the evolution workbench: the host's candles as aligned arrays on
// the market clock, with minute, day, session ids and the entry and force-exit masks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "evolution/series.hpp"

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
};

// The data set of a host argument {"bars": [candles], "segment": text, "tf": seconds}.
Data data_from_record(const common::Json& record);

// The attributes of a data set as a record, in their order (the cache left out).
common::Json data_record(const Data& d);

}  // namespace marnix
