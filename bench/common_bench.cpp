// Rounding and the JSON writer: the two helpers every reply goes through.
#include <benchmark/benchmark.h>

#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/rng.hpp"
#include "common/text/text.hpp"

namespace {

// Times rounding, JSON writing and parsing, and the raw float writer on inputs prepared before the
// timing loop. One seeded price walk feeds the rounding bench and, through record_of, the dump and
// parse benches, which therefore work on the same record, once as a tree and once as its text. The
// object and float benches build their own input. Throughput counters cover all iterations,
// whether summed in the loop or multiplied afterwards.
std::vector<double> prices(std::size_t n) {
  common::Mt19937 g(1);
  std::vector<double> out(n);
  double p = 22000.0;
  for (auto& x : out) {
    p += g.uniform(-5.0, 5.0);
    x = p;
  }
  return out;
}

void BM_RoundTo2(benchmark::State& state) {
  auto xs = prices(1024);
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index from 1,023 back to 0. It works because 1,024 is a power of two, so
    // the two sizes must change together.
    benchmark::DoNotOptimize(common::round_to(xs[i++ & 1023], 2));
  }
}
BENCHMARK(BM_RoundTo2);

common::Json record_of(std::size_t numbers) {
  auto xs = prices(numbers);
  common::Json rec = common::Json::object();
  rec["symbol"] = "NIFTY";
  common::Json rows = common::Json::array();
  // Five prices make a row, the last cut to an integer so that both number kinds are written:
  // 1,500 give 300 rows. A remainder below five is left out.
  for (std::size_t i = 0; i + 5 <= xs.size(); i += 5) {
    rows.push_back(common::Json::array({xs[i], xs[i + 1], xs[i + 2], xs[i + 3], static_cast<std::int64_t>(xs[i + 4])}));
  }
  rec["rows"] = std::move(rows);
  return rec;
}

void BM_DumpRecord1500(benchmark::State& state) {
  common::Json rec = record_of(1500);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string s = common::dump(rec, common::compact_text());
    bytes += s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DumpRecord1500);

void BM_ParseRecord1500(benchmark::State& state) {
  std::string text = common::dump(record_of(1500), common::compact_text());
  for (auto _ : state) {
    benchmark::DoNotOptimize(common::parse(text));
  }
}
BENCHMARK(BM_ParseRecord1500);

// One object of 80,000 distinct keys (870 KB): reading it must stay linear.
void BM_ParseObject80000Keys(benchmark::State& state) {
  std::string text = "{";
  for (int i = 0; i < 80'000; ++i) text += (i ? ",\"" : "\"") + std::string(5, 'k') + std::to_string(i) + "\":1";
  text += "}";
  for (auto _ : state) {
    benchmark::DoNotOptimize(common::parse(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseObject80000Keys)->Unit(benchmark::kMillisecond);

// 600,000 reply floats, a minute reply's worth: prices of 1 or 2 decimals about 64,000 and
// volumes of up to 5, written one after the other into one buffer.
void BM_WriteFloatRepr600k(benchmark::State& state) {
  common::Mt19937 g(40);
  std::vector<double> xs(600'000);
  const double scale[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0};
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const bool price = i % 2 == 0;
    const int places = static_cast<int>(price ? g.randint(1, 2) : g.randint(0, 5));
    const double whole = price ? 64000.0 + g.uniform(-500.0, 500.0) : g.uniform(0.0, 2000.0);
    // Cutting to a whole number of units and then dividing gives the double nearest to a short
    // decimal: 64123.4567 with 2 places becomes 6412345 / 100 = 64123.45.
    xs[i] = static_cast<double>(static_cast<std::int64_t>(whole * scale[places])) / scale[places];
  }
  std::vector<char> out(xs.size() * common::FLOAT_REPR_MAX);
  for (auto _ : state) {
    char* p = out.data();
    for (double x : xs) p = common::write_float_repr(p, x);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * xs.size()));
}
BENCHMARK(BM_WriteFloatRepr600k)->Unit(benchmark::kMillisecond);

}  // namespace
