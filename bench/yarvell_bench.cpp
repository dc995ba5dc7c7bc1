// candles_of over a 5,000-row chart reply: real EURUSD 15-minute rows when the shared data
// is beside the repository, generated rows otherwise.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/numbers/numbers.hpp"
#include "feeds/yarvell/yarvell.hpp"

namespace {

using common::Json;

constexpr std::size_t kRows = 5000;
constexpr std::int64_t kStart = 1704685500;  // 2024-01-08 09:15 IST

// Parallel columns: index i in each vector belongs to the same row, so a row has to be added to
// all five or to none.
struct Prices {
  std::vector<double> open, high, low, close, volume;
};

// Open, high, low, close and tick volume of the first rows of the shared CSV, if present.
Prices from_csv(const std::string& path) {
  Prices p;
  // If the file can't be opened, every getline fails and the result is empty, which chart_result()
  // treats like a file that is too short.
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (p.open.size() < kRows && std::getline(in, line)) {
    std::stringstream fields(line);
    std::string cell;
    std::vector<double> v;
    std::getline(fields, cell, ',');  // date
    // Only five cells after the date are read; further columns are ignored.
    while (v.size() < 5 && std::getline(fields, cell, ',')) {
      auto x = common::parse_decimal(cell);
      if (!x) break;
      v.push_back(*x);
    }
    // A row with a missing or unreadable number ends the reading instead of being skipped. The
    // rows before it are kept, and no partial row enters the columns.
    if (v.size() < 5) break;
    p.open.push_back(v[0]);
    p.high.push_back(v[1]);
    p.low.push_back(v[2]);
    p.close.push_back(v[3]);
    p.volume.push_back(v[4]);
  }
  return p;
}

// The rows follow from the index alone, so every run measures the same data. Steps go from -20 to
// 20 and the price moves by half of that. Row 0 opens at 22000, closes at 21990, and has a high of
// 22003.25 and a low of 21987.25. Over 41 rows the steps cancel out, so the price doesn't drift
// away.
Prices generated() {
  Prices p;
  double price = 22000.0;
  for (std::size_t i = 0; i < kRows; ++i) {
    const double step = static_cast<double>((i * 7919) % 41) - 20.0;
    p.open.push_back(price);
    price += step * 0.5;
    p.close.push_back(price);
    p.high.push_back(std::max(p.open.back(), price) + 3.25);
    p.low.push_back(std::min(p.open.back(), price) - 2.75);
    p.volume.push_back(static_cast<double>(i % 13) * 100.0);
  }
  return p;
}

Json chart_result() {
  Prices p = from_csv(OSTREVANE_SOURCE_DIR "/../shared/testdata/eurusd-15m.csv");
  // All or nothing: with fewer than 5,000 rows the CSV is dropped entirely, so real and generated
  // prices are never mixed.
  if (p.open.size() < kRows) p = generated();
  Json t = Json::array();
  // Rows are stamped 60 seconds apart whichever source they come from; the dates in the CSV are
  // not used.
  for (std::size_t i = 0; i < kRows; ++i) t.push_back(kStart + static_cast<std::int64_t>(i) * 60);
  Json quote = {{"open", p.open}, {"high", p.high}, {"low", p.low}, {"close", p.close},
                {"volume", p.volume}};
  return {{"meta", Json::object()}, {"timestamp", t}, {"indicators", {{"quote", Json::array({quote})}}}};
}

void BM_CandlesOf5000(benchmark::State& state) {
  const Json result = chart_result();
  const std::int64_t seconds = state.range(0);
  for (auto _ : state) {
    auto candles = yarvell::candles_of(result, seconds);
    benchmark::DoNotOptimize(candles.data());
  }
  // Items are input rows, so the rates stay comparable between arguments that give different
  // numbers of candles.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
// With rows 60 seconds apart, 60 is the spacing of the input and 300 spans five rows.
BENCHMARK(BM_CandlesOf5000)->Arg(60)->Arg(300)->Arg(0);

void BM_CandlesOf5000AsJson(benchmark::State& state) {
  const Json result = chart_result();
  for (auto _ : state) {
    Json j = yarvell::candles_json(yarvell::candles_of(result, 300));
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_CandlesOf5000AsJson);

}  // namespace
