// Every cached series on the first k bars equals the first k values of the same series on
// all bars: no series looks ahead.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "evolution/data/data.hpp"
#include "evolution/data/test_data.hpp"

namespace marnix {
namespace {

using test_data::expect_same;

// One row of the table: a label for failure messages and a function that returns its series by
// value, so the result stays usable after the data set is gone.
struct Named {
  const char* name;
  std::function<std::vector<double>(const Data&)> series;
};

// Widens the -1, 0 and +1 of a direction series to doubles, which is exact, so directions go
// through the same comparison as prices.
template <class T>
std::vector<double> as_doubles(const std::vector<T>& v) {
  return std::vector<double>(v.begin(), v.end());
}

// A new series on Data is covered only once it has a row here. Of lists() only the ATR is
// compared: its force-exit flags mark the last bar of the data, so on a prefix they rightly
// differ.
const std::vector<Named>& every_series() {
  static const std::vector<Named> all = {
      {"ema", [](const Data& d) { return *d.ema(20); }},
      {"sma_v", [](const Data& d) { return *d.sma_v(20); }},
      {"atr", [](const Data& d) { return *d.atr(); }},
      {"rsi", [](const Data& d) { return *d.rsi(14); }},
      {"hh", [](const Data& d) { return *d.hh(20); }},
      {"ll", [](const Data& d) { return *d.ll(20); }},
      {"lowest", [](const Data& d) { return *d.lowest(10); }},
      {"highest", [](const Data& d) { return *d.highest(10); }},
      {"macd line", [](const Data& d) { return d.macd(12, 26, 9)->first; }},
      {"macd signal", [](const Data& d) { return d.macd(12, 26, 9)->second; }},
      {"bb upper", [](const Data& d) { return d.bbwidth_rank(20)->upper; }},
      {"bb lower", [](const Data& d) { return d.bbwidth_rank(20)->lower; }},
      {"bb rank", [](const Data& d) { return d.bbwidth_rank(20)->rank; }},
      {"supertrend", [](const Data& d) { return as_doubles(*d.supertrend(10, 3.0)); }},
      {"renko", [](const Data& d) { return as_doubles(*d.renko(0.4)); }},
      {"vwap", [](const Data& d) { return *d.vwap(); }},
      {"or hi", [](const Data& d) { return d.opening_range(3)->first; }},
      {"or lo", [](const Data& d) { return d.opening_range(3)->second; }},
      {"lists atr", [](const Data& d) { return d.lists()->atr; }},
  };
  return all;
}

TEST(Causality, PrefixSeriesArePrefixes) {
  const auto bars = test_data::walk(420);
  const Data full = test_data::data_of(bars, "india-index", 900);
  // 1 bar is shorter than each window in the table, 30 is just past the slow MACD length of 26,
  // and 101 is just past the 100 bars the width rank looks back on. The full count checks that a
  // rebuild repeats itself.
  for (std::size_t k : {std::size_t{1}, std::size_t{30}, std::size_t{101}, std::size_t{250}, bars.size()}) {
    const Data part =
        test_data::data_of({bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(k)}, "india-index", 900);
    for (const Named& s : every_series()) {
      const std::vector<double> whole = s.series(full);
      // The label and bar count go into the message because the loops share this one check.
      expect_same(s.series(part), std::vector<double>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(k)),
                  std::string(s.name) + " on " + std::to_string(k) + " bars");
    }
  }
}

}  // namespace
}  // namespace marnix
