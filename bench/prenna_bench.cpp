// A day of the detector (86,400 steps of a book with 61 rows a side near the mid, a few
// trades a second, a refilling iceberg every minute and walls that vanish or trade) and
// `run` over an hour's recorded stream, JSON text in and out included (through the general
// reader and as the host reads its argument text).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/json/json_text.hpp"
#include "common/numbers/rng.hpp"
#include "order_flow/prenna/prenna.hpp"

namespace {

struct Second {
  prenna::RowMap bids;
  prenna::RowMap asks;
  std::vector<prenna::Trade> trades;
  double mid = 0.0;
};

// Second k of a scripted book: the mid wanders a few rows, an iceberg at the best bid
// refills for 20 seconds of every minute, an ask wall near the mid vanishes untraded after
// 5 seconds of every 30, and a bid wall of every 45 seconds trades and then goes.
Second make_second(std::int64_t k, common::Mt19937& rng) {
  Second s;
  const auto centre = static_cast<std::int64_t>(1000 + 4 * std::sin(static_cast<double>(k) / 300.0));
  s.mid = static_cast<double>(centre) + 0.5;
  const std::int64_t best_bid = centre;
  const std::int64_t best_ask = centre + 1;
  for (std::int64_t d = 0; d < 61; ++d) {
    s.bids.set(best_bid - d, 10.0 + static_cast<double>((d * 7 + k) % 13));
    s.asks.set(best_ask + d, 10.0 + static_cast<double>((d * 5 + k) % 11));
  }
  if (k % 60 < 20) {
    s.bids.set(best_bid, 15.0);
    s.trades.push_back({best_bid, 25.0, prenna::Side::Bid});
  }
  if (k % 30 < 5) s.asks.set(best_ask + 2, 400.0);
  if (k % 45 < 8) {
    s.bids.set(best_bid - 3, 300.0);
    if (k % 45 == 4) s.trades.push_back({best_bid - 3, 6.0, prenna::Side::Bid});
  }
  for (int n = 0; n < 3; ++n) {
    const auto row = centre - 5 + static_cast<std::int64_t>(rng.uniform(0.0, 11.0));
    s.trades.push_back({row, rng.uniform(0.1, 3.0), row <= centre ? prenna::Side::Bid : prenna::Side::Ask});
  }
  return s;
}

std::vector<Second> make_hour() {
  common::Mt19937 rng(46);
  std::vector<Second> hour;
  for (std::int64_t k = 0; k < 3600; ++k) hour.push_back(make_second(k, rng));
  return hour;
}

void BM_DayOfSteps(benchmark::State& state) {
  const std::vector<Second> hour = make_hour();
  std::size_t events = 0;
  for (auto _ : state) {
    prenna::Detector d;
    for (std::int64_t t = 0; t < 86400; ++t) {
      const Second& s = hour[static_cast<std::size_t>(t % 3600)];
      d.step(t, s.bids, s.asks, s.trades, s.mid);
    }
    events = d.events.size();
    benchmark::DoNotOptimize(d.events.data());
  }
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_DayOfSteps)->Unit(benchmark::kMillisecond);

std::string hour_text() {
  common::Json stream = common::Json::array();
  std::int64_t t = 0;
  for (const Second& s : make_hour()) {
    common::Json bids = common::Json::array();
    common::Json asks = common::Json::array();
    for (const auto& [row, size] : s.bids.rows()) bids.push_back({row, size});
    for (const auto& [row, size] : s.asks.rows()) asks.push_back({row, size});
    common::Json trades = common::Json::array();
    for (const prenna::Trade& tr : s.trades) trades.push_back({tr.row, tr.qty, prenna::side_text(*tr.side)});
    stream.push_back({{"t", t++}, {"bids", bids}, {"asks", asks}, {"trades", trades}, {"mid", s.mid}});
  }
  return common::dump(stream);
}

void BM_RunRecordedHour(benchmark::State& state) {
  const std::string text = hour_text();
  std::size_t out = 0;
  for (auto _ : state) {
    const std::string reply = common::dump(prenna::run(common::parse(text)));
    out = reply.size();
    benchmark::DoNotOptimize(reply.data());
  }
  state.counters["in_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["out_KB"] = static_cast<double>(out) / 1e3;
}
BENCHMARK(BM_RunRecordedHour)->Unit(benchmark::kMillisecond);

// The host's form: the argument text `[stream]` read straight into the steps.
void BM_RunRecordedHourText(benchmark::State& state) {
  const std::string text = "[" + hour_text() + "]";
  for (auto _ : state) {
    const std::string reply = common::dump(*prenna::run_text(text));
    benchmark::DoNotOptimize(reply.data());
  }
}
BENCHMARK(BM_RunRecordedHourText)->Unit(benchmark::kMillisecond);

// The share of the recorded hour that is only reading its text.
void BM_ParseRecordedHour(benchmark::State& state) {
  const std::string text = hour_text();
  for (auto _ : state) {
    const common::Json stream = common::parse(text);
    benchmark::DoNotOptimize(stream.size());
  }
}
BENCHMARK(BM_ParseRecordedHour)->Unit(benchmark::kMillisecond);

}  // namespace
